/*
 * Tests DefaultLogMessageFormatter's line layout. A line holds the time, the level name padded to
 * seven characters, "(Internal)" for internal records, the title, " - message" when a message is
 * set, "(file, line, function)" when a location is set and shown, and an optional trailing
 * newline. Also tested are the two time formats and the level names for known and out-of-range
 * levels.
 */
#include <mirelmain/defaultlogmessageformatter.h>
#include <mirelmain/logmessage.h>

#include <QtTest>

using mirel::DefaultLogMessageFormatter;
using mirel::LogMessage;

class TestDefaultLogMessageFormatter : public QObject {
    Q_OBJECT
private slots:
    void formatsLine_data();
    void formatsLine();
    void timeUsesCustomFormatOrIsoDate();
    void levelNames_data();
    void levelNames();
};

void TestDefaultLogMessageFormatter::formatsLine_data() {
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("internal");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("withLocation");
    QTest::addColumn<bool>("showLocation");
    QTest::addColumn<bool>("appendNewline");
    QTest::addColumn<QString>("expected"); // everything after the time

    // "Info" is padded to seven characters and then followed by a separator space, so four spaces
    // separate it from the title.
    QTest::newRow("title only") << 1 << false << QString() << false << true << false << " Info    Title";
    QTest::newRow("error pads to seven") << 3 << false << QString() << false << true << false << " Error   Title";
    // Names longer than seven characters, like "Fatal Error", are kept whole and not padded.
    QTest::newRow("fatal error is not cut") << 4 << false << QString() << false << true << false
                                            << " Fatal Error Title";
    // An unknown level gives an empty name padded to seven spaces, so nine spaces in all follow
    // the time.
    QTest::newRow("unknown level is blank") << 9 << false << QString() << false << true << false << "         Title";
    // "Warning" is exactly seven characters, so "(Internal)" follows after a single space.
    QTest::newRow("internal") << 2 << true << QString() << false << true << false << " Warning (Internal) Title";
    // An empty but non-null message still adds " - "; the null QString in the other rows adds
    // nothing.
    QTest::newRow("empty message still separates") << 0 << false << QString("") << false << true << false
                                                   << " Debug   Title - ";
    QTest::newRow("message") << 0 << false << QString("Detail") << false << true << false
                             << " Debug   Title - Detail";
    // setLocation takes line, function, file, but the line prints them as file, line, function.
    QTest::newRow("location") << 3 << true << QString("Detail") << true << true << false
                              << " Error   (Internal) Title - Detail (src/file.cpp, 42, ns::f)";
    // A location that is set but not shown leaves no trace.
    QTest::newRow("location hidden") << 3 << false << QString() << true << false << false << " Error   Title";
    QTest::newRow("newline") << 1 << false << QString() << false << true << true << " Info    Title\n";
}

void TestDefaultLogMessageFormatter::formatsLine() {
    QFETCH(int, level);
    QFETCH(bool, internal);
    QFETCH(QString, message);
    QFETCH(bool, withLocation);
    QFETCH(bool, showLocation);
    QFETCH(bool, appendNewline);
    QFETCH(QString, expected);

    LogMessage record(level);
    record.setInternal(internal).setTitle("Title").setMessage(message);
    if (withLocation)
        record.setLocation(42, "ns::f", "src/file.cpp");
    DefaultLogMessageFormatter formatter;
    formatter.setShowLocation(showLocation);
    formatter.setAppendNewline(appendNewline);

    // The expected time is built from the record's own timestamp in the C locale, so the
    // comparison does not depend on the clock or the system language.
    const QString time = QLocale::c().toString(record.time(), "MMM dd hh:mm:ss.zzz");
    QCOMPARE(formatter.format(record), time + expected);
}

void TestDefaultLogMessageFormatter::timeUsesCustomFormatOrIsoDate() {
    LogMessage record(1);
    record.setTitle("T");
    DefaultLogMessageFormatter formatter;
    // By default the custom format is used: a three-letter month, day, time and milliseconds.
    QVERIFY(QRegularExpression("^[A-Z][a-z]{2} \\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} Info    T$")
                .match(formatter.format(record))
                .hasMatch());
    formatter.setUseCustomFormat(false);
    // With the custom format off, the time is printed as an ISO date.
    QCOMPARE(formatter.format(record), record.time().toString(Qt::ISODate) + " Info    T");
}

void TestDefaultLogMessageFormatter::levelNames_data() {
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("name");
    QTest::newRow("0") << 0 << "Debug";
    QTest::newRow("1") << 1 << "Info";
    QTest::newRow("2") << 2 << "Warning";
    QTest::newRow("3") << 3 << "Error";
    QTest::newRow("4") << 4 << "Fatal Error";
    // Levels outside 0 to 4 on either side have an empty name.
    QTest::newRow("-1") << -1 << "";
    QTest::newRow("5") << 5 << "";
}

void TestDefaultLogMessageFormatter::levelNames() {
    QFETCH(int, level);
    QFETCH(QString, name);
    QCOMPARE(LogMessage::levelName(level), name);
}

QTEST_GUILESS_MAIN(TestDefaultLogMessageFormatter)
#include "tst_defaultlogmessageformatter.moc"
