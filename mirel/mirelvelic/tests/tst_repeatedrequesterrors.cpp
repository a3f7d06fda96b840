// A request error that repeats for one parameter within one connection is
// logged once and then counted; the count is logged when the repetition ends
// (another result for that parameter) or when the connection changes.
#include <recordinghandler.h>
#include <velicfixture.h>

#include <repeatedrequesterrors.h>
#include <velicparameter.h>

#include <QtTest>

using namespace mirel;

namespace {
QStringList requestErrorTitles(const RecordingDispatcher& log) {
    QStringList titles;
    for (const QString& title : log.handler->titles()) {
        if (title.startsWith("Request error for "))
            titles.append(title);
    }
    return titles;
}
} // namespace

class TestRepeatedRequestErrors : public QObject {
    Q_OBJECT
private slots:
    void countedWithinOneConnection();
    void aSuccessEndsTheRepetition();
};

void TestRepeatedRequestErrors::countedWithinOneConnection() {
    RecordingDispatcher log;
    auto system = makeSystem();
    QVERIFY(system);
    auto* parameter = qobject_cast<VelicParameter*>(system->findObject("laser:i-set"));
    QVERIFY(parameter);
    parameter->setRequestErrorLogging(1);
    // The unit answers every read with garbage: every read fails the same way.
    VirtualUnit unit;
    QVERIFY(connectTo(system.get(), unit));
    for (int i = 0; i < 5; ++i) {
        QCOMPARE(unit.control("garbage-next"), QString("ok"));
        const int before = requestErrorTitles(log).size() + RepeatedRequestErrors::instance().repeatsOf("laser:i-set");
        QVERIFY(parameter->query());
        QTRY_COMPARE_WITH_TIMEOUT(
            requestErrorTitles(log).size() + RepeatedRequestErrors::instance().repeatsOf("laser:i-set"), before + 1,
            5000);
    }
    QCOMPARE(requestErrorTitles(log), QStringList({"Request error for 'laser:i-set'"}));
    QCOMPARE(RepeatedRequestErrors::instance().repeatsOf("laser:i-set"), 4);
    QVERIFY(system->isConnected());

    // The connection ends: the count is told.
    QVERIFY(system->disconnectAsync());
    QTRY_COMPARE_WITH_TIMEOUT(requestErrorTitles(log).size(), 2, 5000);
    QCOMPARE(requestErrorTitles(log).at(1), QString("Request error for 'laser:i-set' repeated 4 times"));
    QCOMPARE(RepeatedRequestErrors::instance().repeatsOf("laser:i-set"), 0);
}

void TestRepeatedRequestErrors::aSuccessEndsTheRepetition() {
    RecordingDispatcher log;
    RepeatedRequestErrors& errors = RepeatedRequestErrors::instance();
    QVERIFY(errors.failed("tec1:temp", -22, "no access"));
    for (int i = 0; i < 56; ++i)
        QVERIFY(!errors.failed("tec1:temp", -22, "no access"));
    // Another object's errors are its own.
    QVERIFY(errors.failed("tec2:temp", -22, "no access"));
    QVERIFY(log.handler->titles().isEmpty());
    errors.succeeded("tec1:temp");
    QCOMPARE(log.handler->titles(), QStringList({"Request error for 'tec1:temp' repeated 56 times"}));
    QCOMPARE(log.handler->records.last().message(), QString("ErrorCode:-22 ErrorMessage:no access"));
    // A different error ends the repetition of the one before.
    QVERIFY(!errors.failed("tec2:temp", -22, "no access"));
    QVERIFY(errors.failed("tec2:temp", -19, "timeout error"));
    QCOMPARE(log.handler->titles().last(), QString("Request error for 'tec2:temp' repeated once"));
    errors.flush();
    QCOMPARE(log.handler->titles().size(), 2); // nothing repeated after the last one
}

QTEST_MAIN(TestRepeatedRequestErrors)
#include "tst_repeatedrequesterrors.moc"
