/*
 * Tests that MessageBoxLogMessageHandler shows each record as a modal QMessageBox. The icon and
 * window title are chosen by level and internal flag, the record title becomes the text and its
 * message the detailed text. Because processMessage does not return until the box closes, a
 * zero-delay timer armed beforehand runs inside the box's modal loop, copies what is shown and
 * closes it.
 */
#include <mirelmain/logmessage.h>
#include <mirelmain/messageboxlogmessagehandler.h>

#include <QtTest>

#include <QMessageBox>

using mirel::LogMessage;
using mirel::MessageBoxLogMessageHandler;

class TestMessageBoxLogMessageHandler : public QObject {
    Q_OBJECT
private slots:
    void showsRecordModally_data();
    void showsRecordModally();
};

void TestMessageBoxLogMessageHandler::showsRecordModally_data() {
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("internal");
    QTest::addColumn<int>("icon");
    QTest::addColumn<QString>("windowTitle");
    // Debug and Info share the Information icon; Error and internal Fatal use Critical, and the
    // internal flag adds "(Internal)" to the window title.
    QTest::newRow("debug") << 0 << false << int(QMessageBox::Information) << "Debug";
    QTest::newRow("info") << 1 << false << int(QMessageBox::Information) << "Info";
    QTest::newRow("warning") << 2 << false << int(QMessageBox::Warning) << "Warning";
    QTest::newRow("error") << 3 << false << int(QMessageBox::Critical) << "Error";
    QTest::newRow("internal fatal") << 4 << true << int(QMessageBox::Critical) << "Fatal Error (Internal)";
    // A level outside the known ones gets no icon and an empty window title.
    QTest::newRow("unknown level") << 6 << false << int(QMessageBox::NoIcon) << "";
}

void TestMessageBoxLogMessageHandler::showsRecordModally() {
    QFETCH(int, level);
    QFETCH(bool, internal);
    QFETCH(int, icon);
    QFETCH(QString, windowTitle);

    int shown_icon = -1;
    QString shown_title, text, details;
    // Armed before processMessage so it fires inside the modal loop; the captured locals are read
    // only after processMessage returns.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        shown_icon = box->icon();
        shown_title = box->windowTitle();
        text = box->text();
        details = box->detailedText();
        // Closing the box ends its modal loop so processMessage can return.
        box->close();
    });
    LogMessage record(level);
    record.setInternal(internal).setTitle("Title").setMessage("Details");
    // Blocks until the timer above has closed the box.
    MessageBoxLogMessageHandler().processMessage(record);

    QCOMPARE(shown_icon, icon);
    QCOMPARE(shown_title, windowTitle);
    QCOMPARE(text, QString("Title"));
    QCOMPARE(details, QString("Details"));
}

QTEST_MAIN(TestMessageBoxLogMessageHandler)
#include "tst_messageboxlogmessagehandler.moc"
