/*
 * Tests MirelApplication, which main constructs for the test run. Its default locale is US
 * English, and an exception thrown from an event handler is caught during event delivery and
 * turned into one FatalError log record. Thrower throws a chosen exception type on a User event.
 * The data rows give the record expected for std::bad_alloc, for other std::exception types and
 * for anything else.
 */
#include <recordinghandler.h>

#include <mirelmain/mirelapplication.h>

#include <QtTest>

#include <stdexcept>

using mirel::LogMessage;

namespace {
// Throws from its event handler whatever the test asks for.
class Thrower : public QObject {
public:
    // Set by each test row before the User event is sent.
    std::function<void()> raise;

protected:
    bool event(QEvent* event) override {
        // Only User events throw; every other event goes to QObject::event as usual.
        if (event->type() == QEvent::User)
            raise();
        return QObject::event(event);
    }
};

// Not derived from std::exception, so it takes the unknown-type path.
struct NotAnException {};
} // namespace

class TestMirelApplication : public QObject {
    Q_OBJECT
private slots:
    void defaultLocaleIsUsEnglish();
    void exceptionsBecomeFatalErrors_data();
    void exceptionsBecomeFatalErrors();
};

void TestMirelApplication::defaultLocaleIsUsEnglish() {
    // Nothing in the test sets a locale, so en_US comes from MirelApplication; the second check
    // shows the comma group separator and point decimal for 1234.5.
    QCOMPARE(QLocale().name(), QString("en_US"));
    QCOMPARE(QLocale().toString(1234.5, 'f', 1), QString("1,234.5"));
}

void TestMirelApplication::exceptionsBecomeFatalErrors_data() {
    // kind picks what the lambda throws: 0 std::bad_alloc, 1 std::runtime_error, 2 NotAnException.
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("internal");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("message");

    // Running out of memory is the one case reported as non-internal, with a user-facing title and
    // the exception details in the message.
    QTest::newRow("out of memory")
        << 0 << false << "Out of memory! The application could not reserve enough memory and needs to close."
        << "Internal Error Details:\nWhat: 'std::bad_alloc'\nInstance: 'std::bad_alloc'";
    // For other standard exceptions what() goes into the title; an unknown type yields a fixed
    // title and an empty message.
    QTest::newRow("standard exception") << 1 << true << "Caught an exception! What: 'broken'"
                                        << "Instance: 'std::runtime_error'";
    QTest::newRow("anything else") << 2 << true << "Caught an exception with unknown type!" << QString();
}

void TestMirelApplication::exceptionsBecomeFatalErrors() {
    QFETCH(int, kind);
    QFETCH(bool, internal);
    QFETCH(QString, title);
    QFETCH(QString, message);

    RecordingDispatcher log;
    Thrower thrower;
    thrower.raise = [kind] {
        if (kind == 0)
            throw std::bad_alloc();
        if (kind == 1)
            throw std::runtime_error("broken");
        throw NotAnException();
    };
    QEvent event(QEvent::User);
    // sendEvent returns false because the exception was caught rather than the event being
    // handled.
    QVERIFY(!QCoreApplication::sendEvent(&thrower, &event));

    QCOMPARE(log.handler->records.size(), 1);
    const LogMessage& record = log.handler->records.first();
    QCOMPARE(record.level(), int(LogMessage::FatalError));
    QCOMPARE(record.isInternal(), internal);
    QCOMPARE(record.title(), title);
    QCOMPARE(record.message(), message);
}

int main(int argc, char** argv) {
    // The tests need a MirelApplication to exist, so main builds one instead of using a QTEST main
    // macro.
    mirel::MirelApplication app(argc, argv);
    TestMirelApplication test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mirelapplication.moc"
