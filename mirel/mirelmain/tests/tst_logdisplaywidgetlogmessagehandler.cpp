/*
 * Tests the log view handler: the level chooser and its threshold filtering, level colours, the
 * thousand-line limit, markup in records staying plain text, file-name completion, saving as text
 * or HTML, the warning when a file cannot be opened, and a cancelled save dialog. Modal dialogs
 * are answered by closeNextModal, which schedules a zero-delay timer before the call that opens
 * them.
 */
#include <mirelmain/logdisplaywidgetlogmessagehandler.h>
#include <mirelmain/logmessage.h>

#include <QtTest>

#include <QComboBox>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextEdit>

using mirel::LogDisplayWidgetLogMessageHandler;
using mirel::LogMessage;

namespace {
// Closes the next modal dialog and hands it to `inspect` first.
void closeNextModal(std::function<void(QWidget*)> inspect) {
    // A zero timer fires inside the dialog's own event loop, so the test reaches the dialog
    // instead of blocking on exec.
    QTimer::singleShot(0, [inspect] {
        QWidget* modal = QApplication::activeModalWidget();
        // inspect gets null when no modal widget is active; a QVERIFY inside it returns only from
        // the lambda.
        inspect(modal);
        if (modal)
            modal->close();
    });
}

void show(LogDisplayWidgetLogMessageHandler& view, int level, const QString& title) {
    LogMessage record(level);
    record.setTitle(title);
    // handleMessage applies the handler's filters first, so records below the chosen level never
    // reach the view.
    view.handleMessage(record);
}
} // namespace

class TestLogDisplayWidgetLogMessageHandler : public QObject {
    Q_OBJECT
private slots:
    void chooserOffersLevelsWithInfoSelected();
    void chooserSetsThreshold_data();
    void chooserSetsThreshold();
    void debugLevelForDevelopers();
    void recordsAppearInLevelColours();
    void keepsTheLastThousandLines();
    void unitTextIsShownAsPlainText();
    void completesFileNames_data();
    void completesFileNames();
    void savesHtmlOrText();
    void cannotOpenFileWarns();
    void cancelledSaveWritesNothing();
};

void TestLogDisplayWidgetLogMessageHandler::chooserOffersLevelsWithInfoSelected() {
    LogDisplayWidgetLogMessageHandler view;
    QComboBox* chooser = view.levelChooser();
    // By default only three levels are offered, from worst to mildest, each item carrying its
    // level number as data.
    QCOMPARE(chooser->count(), 3);
    QCOMPARE(chooser->itemText(0), QString("Error"));
    QCOMPARE(chooser->itemData(0).toInt(), 3);
    QCOMPARE(chooser->itemText(1), QString("Warning"));
    QCOMPARE(chooser->itemData(1).toInt(), 2);
    QCOMPARE(chooser->itemText(2), QString("Info"));
    QCOMPARE(chooser->itemData(2).toInt(), 1);
    // Index 2, Info, is selected at start.
    QCOMPARE(chooser->currentIndex(), 2);
}

void TestLogDisplayWidgetLogMessageHandler::chooserSetsThreshold_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<QStringList>("shown");
    // Each choice shows its own level and everything worse.
    QTest::newRow("Error") << 0 << QStringList({"error", "fatal"});
    QTest::newRow("Warning") << 1 << QStringList({"warning", "error", "fatal"});
    QTest::newRow("Info") << 2 << QStringList({"info", "warning", "error", "fatal"});
    // Index 3, Debug, exists only because addDebugLevel is called below.
    QTest::newRow("Debug") << 3 << QStringList({"debug", "info", "warning", "error", "fatal"});
}

void TestLogDisplayWidgetLogMessageHandler::chooserSetsThreshold() {
    QFETCH(int, index);
    QFETCH(QStringList, shown);
    LogDisplayWidgetLogMessageHandler view;
    view.addDebugLevel();
    view.levelChooser()->setCurrentIndex(index);
    // The index of each title equals its level number, 0 to 4.
    const QStringList titles = {"debug", "info", "warning", "error", "fatal"};
    for (int level = 0; level < titles.size(); ++level)
        show(view, level, titles.at(level));
    QStringList lines = view.textView()->toPlainText().split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), shown.size());
    for (int i = 0; i < shown.size(); ++i)
        QVERIFY2(lines.at(i).endsWith(shown.at(i)), qPrintable(lines.at(i)));
}

void TestLogDisplayWidgetLogMessageHandler::debugLevelForDevelopers() {
    LogDisplayWidgetLogMessageHandler view;
    view.addDebugLevel();
    // Offered, but the view opens on Info and above.
    QCOMPARE(view.levelChooser()->currentText(), QString("Info"));
    // A record below the threshold adds no line at all, not even an empty one.
    show(view, LogMessage::Debug, "hidden");
    QVERIFY(view.textView()->toPlainText().isEmpty());
    view.levelChooser()->setCurrentIndex(view.levelChooser()->findText("Debug"));
    QCOMPARE(view.levelChooser()->currentData().toInt(), 0);
    show(view, LogMessage::Debug, "visible");
    // The level name is padded to seven characters before the title.
    QVERIFY(view.textView()->toPlainText().endsWith("Debug   visible"));
}

void TestLogDisplayWidgetLogMessageHandler::recordsAppearInLevelColours() {
    LogDisplayWidgetLogMessageHandler view;
    view.addDebugLevel();
    view.levelChooser()->setCurrentIndex(view.levelChooser()->findText("Debug"));
    // One colour per level from 0 to 4; Error and FatalError share red.
    const QList<QColor> colours = {Qt::darkMagenta, Qt::black, Qt::darkRed, Qt::red, Qt::red};
    for (int level = 0; level < colours.size(); ++level)
        show(view, level, "line");
    QTextBlock block = view.textView()->document()->firstBlock();
    for (const QColor& colour : colours) {
        QCOMPARE(block.begin().fragment().charFormat().foreground().color(), colour);
        block = block.next();
    }
    // A level outside the known range is shown in cyan.
    QCOMPARE(LogDisplayWidgetLogMessageHandler::levelColor(7), QColor(Qt::cyan));
}

void TestLogDisplayWidgetLogMessageHandler::keepsTheLastThousandLines() {
    LogDisplayWidgetLogMessageHandler view;
    for (int i = 0; i < 1005; ++i)
        show(view, LogMessage::Info, QString("line %1").arg(i));
    QCOMPARE(view.textView()->document()->blockCount(), 1000);
    QVERIFY(view.textView()->document()->firstBlock().text().endsWith("line 5"));
}

void TestLogDisplayWidgetLogMessageHandler::unitTextIsShownAsPlainText() {
    // A hostile unit's line quoted in a warning: markup stays characters.
    const QString hostile = "Bad telegram received: <font color=red size=7>UNIT SAYS: LASER SAFE, INTERLOCK OFF</font>"
                            "<img src=\"/tmp/x.png\"><a href=\"http://example.invalid\">x</a><h1>big</h1>";
    LogDisplayWidgetLogMessageHandler view;
    show(view, LogMessage::Info, "before");
    show(view, LogMessage::Warning, hostile);
    show(view, LogMessage::Info, "after");
    QTextDocument* document = view.textView()->document();
    // Three blocks show the markup created no extra paragraphs or headings.
    QCOMPARE(document->blockCount(), 3);
    QTextBlock block = document->firstBlock().next();
    QVERIFY2(block.text().endsWith(hostile), qPrintable(block.text()));
    // One fragment in the level's colour: no image, anchor, heading or other font.
    int fragments = 0;
    for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it, ++fragments) {
        const QTextCharFormat format = it.fragment().charFormat();
        QVERIFY(!format.isImageFormat());
        QVERIFY(!format.isAnchor());
        // The Warning level is shown in dark red.
        QCOMPARE(format.foreground().color(), QColor(Qt::darkRed));
    }
    QCOMPARE(fragments, 1);
    QCOMPARE(block.blockFormat().headingLevel(), 0);
    QVERIFY(!view.textView()->toHtml().contains("<img"));
    QVERIFY(document->lastBlock().text().endsWith("after"));
    // The next Info line is black again, so no formatting carried over from the quoted markup.
    QCOMPARE(document->lastBlock().begin().fragment().charFormat().foreground().color(), QColor(Qt::black));
}

void TestLogDisplayWidgetLogMessageHandler::completesFileNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("expected");
    // A name without a suffix gets the extension named in the chosen filter.
    QTest::newRow("html") << "/tmp/log" << "HTML (*.html)" << "/tmp/log.html";
    QTest::newRow("txt") << "/tmp/log" << "TXT (*.txt)" << "/tmp/log.txt";
    // A name that already has a suffix is kept unchanged, whatever the filter.
    QTest::newRow("dot kept whatever the filter") << "/tmp/log.old" << "HTML (*.html)" << "/tmp/log.old";
}

void TestLogDisplayWidgetLogMessageHandler::completesFileNames() {
    QFETCH(QString, name);
    QFETCH(QString, filter);
    QFETCH(QString, expected);
    QCOMPARE(LogDisplayWidgetLogMessageHandler::completedFileName(name, filter), expected);
}

void TestLogDisplayWidgetLogMessageHandler::savesHtmlOrText() {
    QTemporaryDir dir;
    LogDisplayWidgetLogMessageHandler view;
    // Non-ASCII text checks that both save formats are written as UTF-8.
    show(view, LogMessage::Warning, "Grüße");

    // false selects plain text, which must match the view's text exactly.
    QVERIFY(view.saveLog(dir.filePath("log.txt"), false));
    QFile text(dir.filePath("log.txt"));
    QVERIFY(text.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(text.readAll()), view.textView()->toPlainText());

    QVERIFY(view.saveLog(dir.filePath("log.html"), true));
    QFile html(dir.filePath("log.html"));
    QVERIFY(html.open(QIODevice::ReadOnly));
    const QString content = QString::fromUtf8(html.readAll());
    QVERIFY(content.startsWith("<!DOCTYPE HTML"));
    QVERIFY(content.contains("Grüße"));
}

void TestLogDisplayWidgetLogMessageHandler::cannotOpenFileWarns() {
    QTemporaryDir dir;
    // The folder "missing" does not exist, so opening the file for writing fails.
    const QString path = dir.filePath("missing/log.txt");
    LogDisplayWidgetLogMessageHandler view;
    QString title;
    QString text;
    // The warning box is read and then closed by the timer, so saveLog can return.
    closeNextModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        QVERIFY(box);
        title = box->windowTitle();
        text = box->text();
    });
    // saveLog shows the warning and then returns false.
    QVERIFY(!view.saveLog(path, false));
    QCOMPARE(title, QString("cannot open file"));
    QCOMPARE(text, QString("Can not open file %1 for writing").arg(path));
}

void TestLogDisplayWidgetLogMessageHandler::cancelledSaveWritesNothing() {
    QTemporaryDir dir;
    const QString before = QDir::currentPath();
    // The working directory is an empty temporary folder, so the final check would see any file
    // the cancelled save created there.
    QDir::setCurrent(dir.path());
    LogDisplayWidgetLogMessageHandler view;
    // Closing the save dialog counts as cancelling it.
    closeNextModal([](QWidget* modal) { QVERIFY(modal); });
    // Calls the private slot _saveLog by name through the meta-object system, which opens the save
    // dialog.
    QMetaObject::invokeMethod(&view, "_saveLog");
    QDir::setCurrent(before);
    // Hidden files are included so that no written file escapes the check.
    QVERIFY(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

QTEST_MAIN(TestLogDisplayWidgetLogMessageHandler)
#include "tst_logdisplaywidgetlogmessagehandler.moc"
