// The "Record" dialog in the product window, with the product's style sheet,
// recording from the virtual unit. Run on a virtual X display it leaves the
// screenshot recorder-dialog.png in the working directory.
#include <recordinghandler.h>
#include <virtualunit.h>

#include <mainwindow.h>

#include <mirelmain/guicomponentfactory.h>
#include <mirelmain/mirelsettings.h>
#include <mirelmain/resourcepool.h>
#include <recorder/defaultrecorderguicomponent.h>
#include <recorder/recorder.h>
#include <recorder/recorderdialog.h>
#include <velicsystem.h>

#include <QtTest>

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>

using namespace mirel;

// Test class. It opens the recorder through the main menu of the window, connected over TCP to the
// virtual unit, and records four paths into a temporary directory.
class TestRecorderDialog : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void recordsFromTheProductWindow();
};

void TestRecorderDialog::initTestCase() {
    // Clears the user settings, so values stored by earlier runs do not shape the window.
    QSettings(QSettings::IniFormat, QSettings::UserScope, "Ostrel", "Sorvan smart/mirel").clear();
}

void TestRecorderDialog::recordsFromTheProductWindow() {
    VirtualUnit unit;
    QVERIFY(unit.isReady());
    QTemporaryDir dir;
    MainWindow window;
    QTRY_VERIFY(window.isVisible());
    ResourcePool* pool = window.resourcePool();
    auto* system = qobject_cast<VelicSystem*>(pool->system(0));
    QVERIFY(system);
    // The spy is made before connectTcpAsync, so the toggle cannot be missed; wait() returns on
    // the first emission.
    QSignalSpy toggled(system, &AbstractSystem::connectedToggled);
    QVERIFY(system->connectTcpAsync("127.0.0.1", unit.cmdPort(), unit.monPort()));
    QVERIFY(toggled.wait(5000));

    auto* component =
        qobject_cast<DefaultRecorderGuiComponent*>(window.componentFactory()->component(MainWindow::RecorderComponentId));
    QVERIFY(component);
    QAction* record = nullptr;
    // Looks for the entry by its text; if several match, the last one wins.
    for (QAction* action : window.mainMenuButton()->menu()->actions())
        if (action->text() == "Record")
            record = action;
    QVERIFY(record);
    record->trigger();
    RecorderDialog* dialog = component->dialog();
    QVERIFY(dialog);
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    for (const char* path : {"laser:i-set", "tec1:temp", "tec2:temp", "laser:en"})
        dialog->pathList()->findItems(path, Qt::MatchExactly).first()->setCheckState(Qt::Checked);
    dialog->directoryEdit()->setText(dir.path());
    // At 500 ms per sample, the five lines awaited below arrive after about 2.5 seconds, within
    // the 5-second limit.
    dialog->intervalBox()->setValue(500);
    QTest::mouseClick(dialog->startStopButton(), Qt::LeftButton);
    QVERIFY(component->recorder()->isRecording());
    QVERIFY(component->statusRow()->isVisible());
    dialog->pathList()->scrollToItem(dialog->pathList()->findItems("laser:i-set", Qt::MatchExactly).first(),
                                     QAbstractItemView::PositionAtTop);

    // The lines arrive, and the dialog says where they go.
    const QString path = component->recorder()->filePath();
    // Counts newlines in the recorder's file, giving 0 while the file cannot be opened.
    auto lines = [&path] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll().count('\n') : 0;
    };
    QTRY_VERIFY_WITH_TIMEOUT(lines() >= 5, 5000);
    QVERIFY(dialog->statusLabel()->text().startsWith("Recording into " + dir.path() + "/velic-"));
    // A short wait, so the dialog has repainted before it is grabbed.
    QTest::qWait(200);
    dialog->grab().save("recorder-dialog.png");
    window.grab().save("recorder-main-window.png");

    // The second click on the same button stops the recording.
    QTest::mouseClick(dialog->startStopButton(), Qt::LeftButton);
    QVERIFY(!component->recorder()->isRecording());
    window.close();
}

QTEST_MAIN(TestRecorderDialog)
#include "tst_recorderdialog.moc"
