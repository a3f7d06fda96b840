/*
 * Tests the log filters alone and chained. LogLevelFilter passes records at or above its level,
 * and LogLevelInternalFilter applies its level only to internal records.
 * InternalFatalErrorRepublisherFilter rewrites internal fatal records, and
 * LogMessageFilterInterface runs its filters in order. The data-driven tests feed level and
 * internal-flag pairs and compare each filter's verdict or the rewritten title and message, while
 * CountingFilter marks how far a record got through a chain.
 */
#include <mirelmain/internalfatalerrorrepublisherfilter.h>
#include <mirelmain/loglevelfilter.h>
#include <mirelmain/loglevelinternalfilter.h>
#include <mirelmain/logmessage.h>
#include <mirelmain/logmessagefilterinterface.h>

#include <QtTest>

using namespace mirel;

namespace {
// Counts the records it sees; accepts all.
class CountingFilter : public LogMessageFilter {
public:
    // The counter lives outside the filter, so the test can read it after the chain has run; the
    // int must outlive the filter.
    explicit CountingFilter(int* seen) : _seen(seen) {}
    QString name() const override { return "CountingFilter"; }
    bool accept(LogMessage&) override {
        ++*_seen;
        return true;
    }

private:
    int* _seen;
};
} // namespace

class TestLogMessageFilterInterface : public QObject {
    Q_OBJECT
private slots:
    void filtersDecide_data();
    void filtersDecide();
    void names();
    void republisherRewritesOnlyInternalFatalErrors_data();
    void republisherRewritesOnlyInternalFatalErrors();
    void chainStopsAtFirstRejection();
    void nullFilterIsIgnoredAndClearEmpties();
};

void TestLogMessageFilterInterface::filtersDecide_data() {
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("internal");
    // levelFilter2 and internalFilter4 are the expected verdicts of LogLevelFilter(2) and
    // LogLevelInternalFilter(4).
    QTest::addColumn<bool>("levelFilter2");
    QTest::addColumn<bool>("internalFilter4");

    // Level 0 fails the level-2 filter, but the internal filter passes it because the record is
    // not internal.
    QTest::newRow("debug") << 0 << false << false << true;
    QTest::newRow("warning") << 2 << false << true << true;
    // An internal error at level 3 passes LogLevelFilter(2) but not LogLevelInternalFilter(4); an
    // internal debug record at level 0 fails both.
    QTest::newRow("internal error") << 3 << true << true << false;
    QTest::newRow("internal fatal") << 4 << true << true << true;
    QTest::newRow("internal debug") << 0 << true << false << false;
}

void TestLogMessageFilterInterface::filtersDecide() {
    QFETCH(int, level);
    QFETCH(bool, internal);
    QFETCH(bool, levelFilter2);
    QFETCH(bool, internalFilter4);

    LogMessage record(level);
    record.setInternal(internal);
    QCOMPARE(LogLevelFilter(2).accept(record), levelFilter2);
    QCOMPARE(LogLevelInternalFilter(4).accept(record), internalFilter4);
}

void TestLogMessageFilterInterface::names() {
    LogLevelFilter level(1);
    QCOMPARE(level.name(), QString("LogLevelFilter(1)"));
    // name() reflects the current level, not the one given at construction.
    level.setLevel(4);
    QCOMPARE(level.name(), QString("LogLevelFilter(4)"));
    QCOMPARE(LogLevelInternalFilter(3).name(), QString("LogLevelInternalFilter(3)"));
    QCOMPARE(InternalFatalErrorRepublisherFilter().name(), QString("InternalFatalErrorRepublisherFilter"));
}

void TestLogMessageFilterInterface::republisherRewritesOnlyInternalFatalErrors_data() {
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("internal");
    QTest::addColumn<bool>("rewritten");
    // Only level 4 with the internal flag is rewritten; a non-internal fatal or an internal
    // level-3 record passes unchanged.
    QTest::newRow("internal fatal") << 4 << true << true;
    QTest::newRow("fatal for the user") << 4 << false << false;
    QTest::newRow("internal error") << 3 << true << false;
}

void TestLogMessageFilterInterface::republisherRewritesOnlyInternalFatalErrors() {
    QFETCH(int, level);
    QFETCH(bool, internal);
    QFETCH(bool, rewritten);

    LogMessage record(level);
    record.setInternal(internal).setTitle("AssertCondition='x'").setMessage("more");
    // The republisher accepts every record; it only edits the text.
    QVERIFY(InternalFatalErrorRepublisherFilter().accept(record));
    if (rewritten) {
        // The title becomes a fixed notice for the user, while the original title and message move
        // into the message below a details heading, one per line.
        QCOMPARE(record.title(), QString("A fatal error has occurred and the program needs to close. "
                                         "Sorry, this should not have happened!"));
        QCOMPARE(record.message(), QString("Internal Error Details:\nAssertCondition='x'\nmore"));
    } else {
        QCOMPARE(record.title(), QString("AssertCondition='x'"));
        QCOMPARE(record.message(), QString("more"));
    }
}

void TestLogMessageFilterInterface::chainStopsAtFirstRejection() {
    int before = 0;
    int after = 0;
    LogMessageFilterInterface chain;
    chain.addFilter(new CountingFilter(&before));
    chain.addFilter(new LogLevelFilter(2));
    chain.addFilter(new InternalFatalErrorRepublisherFilter);
    // Order: first counter, level gate, republisher, last counter.
    chain.addFilter(new CountingFilter(&after));

    LogMessage info(1);
    // Level 1 fails LogLevelFilter(2), so the chain stops there: the first counter saw the record,
    // the last one did not.
    QVERIFY(!chain.passesFilters(info));
    QCOMPARE(before, 1);
    QCOMPARE(after, 0);

    LogMessage fatal(4);
    fatal.setInternal(true).setTitle("t");
    // An internal fatal passes every filter, and the republisher, placed ahead of the last
    // counter, has already rewritten the message.
    QVERIFY(chain.passesFilters(fatal));
    QCOMPARE(after, 1);
    QVERIFY(fatal.message().startsWith("Internal Error Details:\nt"));
}

void TestLogMessageFilterInterface::nullFilterIsIgnoredAndClearEmpties() {
    LogMessageFilterInterface chain;
    // A null filter is ignored instead of being stored.
    chain.addFilter(nullptr);
    QVERIFY(chain.filters().isEmpty());
    chain.addFilter(new LogLevelFilter(4));
    LogMessage warning(2);
    QVERIFY(!chain.passesFilters(warning));
    chain.clearFilters();
    QVERIFY(chain.filters().isEmpty());
    // An empty chain passes every record, so clearing the filters lifts the level-4 rejection.
    QVERIFY(chain.passesFilters(warning));
}

QTEST_GUILESS_MAIN(TestLogMessageFilterInterface)
#include "tst_logmessagefilterinterface.moc"
