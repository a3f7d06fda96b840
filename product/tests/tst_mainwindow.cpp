/*
 * Checks the product's main window and its shipped resources: the product settings, both
 * style-sheet instruction files, the whole start-up and close sequence, and the licence texts. The
 * cases share the user-scope INI file, which initTestCase clears first so anything read back was
 * written during this run. A file-level list, filled by a temporary Qt message handler, collects
 * warnings while a built sheet is polished. DeveloperWindow switches the resource pool to
 * developer mode, so the composer's Debug job summaries are logged and can be compared in order.
 */
#include <recordinghandler.h>

#include <mainwindow.h>
#include <sorvanduzizvelicsystem.h>

#include <components/defaultguicomponentfactory.h>
#include <dialogs/aboutdialog.h>
#include <mirelmain/guicomponent.h>
#include <mirelmain/logdisplaywidgetlogmessagehandler.h>
#include <mirelmain/mirelsettings.h>
#include <mirelmain/resourcepool.h>
#include <velicparameter.h>

#include <QtTest>

#include <QComboBox>
#include <QDockWidget>
#include <QLabel>
#include <QMenu>
#include <QPushButton>

using namespace mirel;

namespace {
// The product window in developer mode, so the composer's Debug summaries
// reach the log.
class DeveloperWindow : public MainWindow {
protected:
    // Developer mode is switched on only after the base class has registered its resources on the
    // same pool.
    void registerResources(ResourcePool* pool) override {
        MainWindow::registerResources(pool);
        pool->setDeveloperMode(true);
    }
};

// The title must match exactly as written for a record to count; the summaries keep the order in
// which they were logged.
QStringList summaries(const QList<LogMessage>& records) {
    QStringList list;
    for (const LogMessage& record : records) {
        if (record.title() == "GuiComposer job execution summery")
            list.append(record.message());
    }
    return list;
}

// Replaces `__NAME__` tokens that survived substitution, which would mean a
// template uses a variable no level defines.
QStringList leftoverVariables(const QString& styleSheet) {
    // Each distinct match is listed once, in order of first appearance; an empty list means every
    // variable was substituted. For example, "__COLOR_GREY_07.2__" fits the pattern, because dots
    // are allowed between the double underscores.
    QStringList found;
    QRegularExpressionMatchIterator it = QRegularExpression("__[A-Z0-9_.]+__").globalMatch(styleSheet);
    while (it.hasNext())
        found.append(it.next().captured());
    found.removeDuplicates();
    return found;
}

// Filled only while collectWarnings is installed; the test clears it before each use.
QStringList qtWarnings;
void collectWarnings(QtMsgType type, const QMessageLogContext&, const QString& text) {
    // Warnings, critical and fatal messages are recorded; debug and info output is ignored.
    if (type != QtDebugMsg && type != QtInfoMsg)
        qtWarnings.append(text);
}
} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void productSettingsFile();
    void shippedStyleSheetsBuildCleanly_data();
    void shippedStyleSheetsBuildCleanly();
    void startsUpAndClosesInOrder();
    void licenceTextsAreShipped();
};

void TestMainWindow::initTestCase() {
    // Clears the user-scope INI file the window reads and writes, so the saved geometry checked
    // later can only come from this run.
    QSettings(QSettings::IniFormat, QSettings::UserScope, "Ostrel", "Sorvan smart/mirel").clear();
}

void TestMainWindow::productSettingsFile() {
    QSettings product(":/product.ini", QSettings::IniFormat);
    QCOMPARE(product.value("GuiVersionMajor").toString(), QString("2"));
    QCOMPARE(product.value("GuiVersionMinor").toString(), QString("3"));
    QCOMPARE(product.value("GuiVersionPatch").toString(), QString("0"));
    QCOMPARE(product.value("GuiVersionScmRevision").toString(), QString("1a0187b"));
    QCOMPARE(product.value("GuiVersionSuffix").toString(), QString(""));
    QCOMPARE(product.value("ProductFullName").toString(), QString("Sorvan smart"));
    QCOMPARE(product.value("ProductInstallName").toString(), QString("Sorvan_duziz"));
    // The product ships no help file entry; the key must be absent altogether, not merely empty.
    QVERIFY(!product.contains("HelpFileName"));
    QVERIFY(QFile::exists(":/device.xml"));
    QVERIFY(QFile::exists(":/connectionsettings/velic-dummy_system-information.xml"));
}

// compactTemplates counts the templates under /templates/compact/: none for the default sheet,
// seven of the 26 for the compact one.
void TestMainWindow::shippedStyleSheetsBuildCleanly_data() {
    QTest::addColumn<QString>("instructions");
    QTest::addColumn<int>("compactTemplates");
    QTest::addColumn<QString>("font");
    QTest::newRow("default") << ":/stylesheet/default_stylesheet.ini" << 0 << "11pt Arial";
    QTest::newRow("compact") << ":/stylesheet/compact_stylesheet.ini" << 7 << "10pt Arial";
}

void TestMainWindow::shippedStyleSheetsBuildCleanly() {
    QFETCH(QString, instructions);
    QFETCH(int, compactTemplates);
    QFETCH(QString, font);

    QSettings file(instructions, QSettings::IniFormat);
    const QStringList templates = file.value("Templates").toStringList();
    QCOMPARE(templates.size(), 26);
    QVERIFY(templates.last().endsWith("/linkstate.qss")); // the no-link look and the banner
    QCOMPARE(templates.filter("/templates/compact/").size(), compactTemplates);
    // The substitution values are read directly as keys of the instruction file itself.
    QCOMPARE(file.value("__DEFAULT_FONT__").toString(), font);
    QCOMPARE(file.value("__COLOR_GREY_07.2__").toString(), QString("#7b7b7b"));
    QCOMPARE(file.childGroups().size(), 14);

    RecordingDispatcher log;
    const QString styleSheet = MirelSettings::buildStyleSheet(instructions);
    // Any log record produced while building the sheet fails the test.
    QVERIFY(log.handler->records.isEmpty());
    QVERIFY(styleSheet.contains(QString("font: %1;").arg(font)));
    QVERIFY(styleSheet.contains("QPushButton[StyleSheetRole=\"MainMenuButton\"]"));
    QCOMPARE(leftoverVariables(styleSheet), QStringList());

    // Qt accepts every rule.
    qtWarnings.clear();
    // The handler is installed only around polishing, and the previous one is restored before
    // QCOMPARE. ensurePolished forces Qt to parse the sheet now, so any parse warnings land in
    // qtWarnings.
    QtMessageHandler previous = qInstallMessageHandler(collectWarnings);
    QWidget probe;
    probe.setStyleSheet(styleSheet);
    probe.ensurePolished();
    qInstallMessageHandler(previous);
    QCOMPARE(qtWarnings, QStringList());
}

void TestMainWindow::startsUpAndClosesInOrder() {
    // records is declared before log, so it is destroyed after it. The dispatcher's own recording
    // handler is removed and deleted, and a handler writing into records takes its place, so the
    // records can still be read after the window has closed.
    QList<LogMessage> records;
    RecordingDispatcher log;
    LogMessageDispatcher::instance()->removeHandler(log.handler);
    delete log.handler;
    LogMessageDispatcher::instance()->addHandler(new RecordingHandler(&records));

    DeveloperWindow window;
    QVERIFY(!window.isVisible());
    // The window is not visible straight after construction; it shows itself later from the event
    // loop, which QTRY_VERIFY waits for.
    QTRY_VERIFY(window.isVisible());

    QCOMPARE(window.windowTitle(), QString("MIREL Sorvan smart"));
    ResourcePool* pool = window.resourcePool();
    QCOMPARE(pool->mainWindow(), &window);
    QCOMPARE(pool->resource(ResourcePool::MainMenuButtonId), window.mainMenuButton());
    QCOMPARE(pool->resource(ResourcePool::DeviceControlAreaId), window.centralDeviceControlArea());
    QCOMPARE(pool->resource(MainWindow::SystemModelLabelId), window.systemModelLabel());
    QCOMPARE(window.systemModelLabel()->text(), QString("<SysModel>"));

    // Product settings named the application before the main settings file was opened.
    QCOMPARE(QCoreApplication::applicationName(), QString("Sorvan smart"));
    QVERIFY(pool->mainSettings()->fileName().endsWith("/Ostrel/Sorvan smart/mirel.ini"));
    // The docks existed before the menu was built, so the menu can show them.
    QList<QDockWidget*> docks = window.findChildren<QDockWidget*>();
    QCOMPARE(docks.size(), 4);
    QCOMPARE(docks.at(1)->windowTitle(), QString("Communication"));
    QCOMPARE(docks.at(2)->windowTitle(), QString("Alarms"));
    QCOMPARE(docks.at(3)->windowTitle(), QString("Trend"));
    QVERIFY(docks.at(3)->isHidden());
    QVERIFY(window.mainMenuButton()->menu()->actions().contains(docks.at(3)->toggleViewAction()));
    // The log dock and the Trend dock start hidden, and each has its toggle action in the main
    // menu.
    QVERIFY(docks.first()->isHidden());
    QVERIFY(window.mainMenuButton()->menu()->actions().contains(docks.at(1)->toggleViewAction()));
    // The log dock's widget is itself a log handler registered with the dispatcher. Its level
    // chooser starts at Info and also offers Debug.
    auto* view = qobject_cast<LogDisplayWidgetLogMessageHandler*>(docks.first()->widget());
    QVERIFY(LogMessageDispatcher::instance()->handlers().contains(view));
    QCOMPARE(view->levelChooser()->currentText(), QString("Info"));
    QVERIFY(view->levelChooser()->findText("Debug") >= 0);
    QVERIFY(window.mainMenuButton()->menu()->actions().contains(docks.first()->toggleViewAction()));
    QVERIFY(qApp->styleSheet().contains("QFrame#_HeaderFrame"));
    QCOMPARE(window.mainMenuButton()->property("StyleSheetRole").toString(), QString("MainMenuButton"));

    // Ids 0 to 17 are checked one by one: exactly 9, 11 and 17 have no component, which matches
    // the NullComponents count of 3 in the summaries.
    const QList<int> nulls = {9, 11, 17};
    for (int id = 0; id <= 17; ++id)
        QCOMPARE(window.componentFactory()->component(id) == nullptr, nulls.contains(id));
    // The product's user level runs last and is known to the pages by resource.
    QCOMPARE(window.componentFactory()->componentSequence("setup").last(), int(MainWindow::UserlevelComponentId));
    QCOMPARE(pool->resource(MainWindow::UserlevelComponentResourceId),
             window.componentFactory()->component(MainWindow::UserlevelComponentId));
    QCOMPARE(window.componentFactory()->component(MainWindow::UserlevelComponentId)->componentName(),
             QString("SorvanDuzizUserlevelComponent"));
    // The recorder: its menu entry, and its lamp in the status bar, off.
    QCOMPARE(window.componentFactory()->component(MainWindow::RecorderComponentId)->componentName(),
             QString("mirel::DefaultRecorderGuiComponent"));
    QStringList entries;
    for (QAction* action : window.mainMenuButton()->menu()->actions())
        entries.append(action->text());
    QVERIFY(entries.contains("Record"));
    // The recorder's status row stays hidden while nothing is being recorded.
    QVERIFY(window.findChild<QWidget*>("_RecorderStatusRow")->isHidden());
    // The product's system, with the product's model from the resources.
    auto* system = qobject_cast<SorvanDuzizVelicSystem*>(pool->system(0));
    QVERIFY(system);
    QVERIFY(system->findObject("laser:en"));
    QVERIFY(qobject_cast<VelicParameter*>(system->findObject("VirtualBool.HardwareInputDisable")));
    QCOMPARE(system->userLevel(), 3);

    // The log dock is shown before closing, so the saved LogDockWidgetShown value must come out
    // true.
    docks.first()->show();
    window.close();
    // There is one summary per job, in the order setup, process, close. In each one Executed plus
    // NotExecuted is 17, which is the sequence size of 20 minus the 3 null components (17+0, 2+15,
    // 8+9).
    QCOMPARE(summaries(records),
             QStringList({"Job:'setup' - Executed:'17' NotExecuted:'0' - ComponentSequenceSize:'20' "
                          "NullComponents:'3'",
                          "Job:'process' - Executed:'2' NotExecuted:'15' - ComponentSequenceSize:'20' "
                          "NullComponents:'3'",
                          "Job:'close' - Executed:'8' NotExecuted:'9' - ComponentSequenceSize:'20' "
                          "NullComponents:'3'"}));
    // Every record must be at Debug level; an Info message or worse fails the test and prints its
    // title and message.
    for (const LogMessage& record : records)
        QVERIFY2(record.level() == LogMessage::Debug, qPrintable(record.title() + " " + record.message()));

    // Closed in reverse: the settings were written, then everything went.
    QVERIFY(!window.resourcePool());
    QVERIFY(!LogMessageDispatcher::instance());
    // Reopening the same INI file shows what the window wrote while it closed.
    QSettings saved(QSettings::IniFormat, QSettings::UserScope, "Ostrel", "Sorvan smart/mirel");
    QVERIFY(!saved.value("MainWindow/Geometry").toByteArray().isEmpty());
    QCOMPARE(saved.value("MainWindow/LogDockWidgetShown").toBool(), true);
}

void TestMainWindow::licenceTextsAreShipped() {
    // The texts the About dialog opens are in the tree, Qt's LGPL in full.
    const QDir product = QFileInfo(QStringLiteral(PRODUCT_MODEL_PATH)).dir().filePath("../license");
    const QList<QPair<QString, QString>> texts = {{"lgpl.txt", "GNU LESSER GENERAL PUBLIC LICENSE"},
                                                  {"gpl.txt", "GNU GENERAL PUBLIC LICENSE"},
                                                  {"LICENSE.txt", "All rights reserved."}};
    for (const auto& text : texts) {
        QFile file(product.filePath(text.first));
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        QVERIFY2(QString::fromUtf8(file.readAll()).contains(text.second), qPrintable(text.first));
    }
    // The window names the installed folders after the one beside the program.
    RecordingDispatcher log;
    {
        // The window is built in its own scope, so licenseFolders is read while the window exists,
        // and the window is destroyed before log.
        MainWindow window;
        const QStringList folders = mirel::AboutDialog::licenseFolders();
        QCOMPARE(folders.first(), QCoreApplication::applicationDirPath() + "/license");
        // The first folder is the one beside the program. At least two further entries end in
        // share/control-gui/license, and every entry must be absolute.
        QVERIFY(folders.filter(QRegularExpression("/share/control-gui/license$")).size() >= 2);
        for (const QString& folder : folders)
            QVERIFY2(QDir::isAbsolutePath(folder), qPrintable(folder));
    }
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
