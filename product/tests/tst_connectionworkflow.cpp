// A new user's first steps with the product window against the virtual unit:
// Connection Settings (search, test, "Connect on Startup", "Connect"), About,
// and the next start connecting by itself.

#include <modaldialogs.h>
#include <recordinghandler.h>
#include <virtualunit.h>

#include <mainwindow.h>

#include <dialogs/aboutdialog.h>
#include <dialogs/connectionsettingsdialog.h>
#include <mirelmain/resourcepool.h>
#include <resourcepoolvelic.h>
#include <veliccontroller.h>

#include <QtTest>

#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTextDocumentFragment>
#include <QTreeWidget>

using namespace mirel;

namespace {
// Walks the actions of the main menu button's menu and returns the first whose text equals `text`
// exactly; null when no entry has that text.
QAction* entry(MainWindow& window, const QString& text) {
    for (QAction* action : window.mainMenuButton()->menu()->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// Saved beside the test program, to look at the dialogs in the product's style.
void screenshot(QWidget* widget, const QString& name) { widget->grab().save(name + ".png"); }
} // namespace

class TestConnectionWorkflow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void firstConnectionAndAbout();
    void nextStartConnectsByItself();

private:
    VirtualUnit* _unit = nullptr;
};

void TestConnectionWorkflow::initTestCase() {
    // Empties the user-scope INI settings the window reads, so the first test starts with no
    // stored link and with "Connect on Startup" off; the second test then sees only what the first
    // one stored.
    QSettings(QSettings::IniFormat, QSettings::UserScope, "Ostrel", "Sorvan smart/mirel").clear();
    // The unit lives across both tests and is deleted at the end of nextStartConnectsByItself;
    // QtTest runs the private slots in declaration order, so that slot must stay last.
    _unit = new VirtualUnit;
    QVERIFY(_unit->isReady());
    // Searches ask the unit's responder on loopback, never the network.
    VelicController::instance()->setDefaultSearchAddress(QString("127.0.0.1:%1").arg(_unit->discoveryPort()));
}

void TestConnectionWorkflow::firstConnectionAndAbout() {
    RecordingDispatcher log;
    MainWindow window;
    QTRY_VERIFY(window.isVisible());
    auto* system = velicSystem(window.resourcePool());
    QVERIFY(system && !system->isConnected());

    QStringList tested;
    // The handler is set up before the menu entry is triggered, because the trigger opens the
    // dialog modally and the checks after it run only once the dialog has closed.
    whenModal<ConnectionSettingsDialog>([&](ConnectionSettingsDialog* dialog) {
        auto* tree = dialog->findChild<QTreeWidget*>("_FoundDevicesTree");
        // The search reaches only the loopback responder set in initTestCase, so exactly one
        // device is expected; up to 5 s.
        QTRY_COMPARE_WITH_TIMEOUT(tree->topLevelItemCount(), 1, 5000);
        emit tree->itemClicked(tree->topLevelItem(0), 0);
        // Collects the texts of the boxes that follow; the check after the trigger expects two:
        // the test result and the connect confirmation.
        answerNextBox(&tested);
        dialog->findChild<QPushButton*>("_TestConnectionButton")->click();
        // Checked before "Connect" so that it is stored; nextStartConnectsByItself depends on it.
        dialog->findChild<QCheckBox*>("_ConnectOnStartupCheckBox")->setChecked(true);
        screenshot(dialog, "connection-settings-dialog");
        dialog->findChild<QPushButton*>("_ConnectButton")->click();
    });
    entry(window, "Connection Settings")->trigger();
    QCOMPARE(tested, QStringList({"Connection test succeeded",
                                  "Successfully established a connection to the device:\n\nsystem-type: 'Sorvan "
                                  "smart'\nserial-number: 'VU-0001'"}));
    // Connecting goes on after the dialog has closed, hence polling.
    QTRY_VERIFY_WITH_TIMEOUT(system->isConnected(), 5000);

    QString product;
    whenModal<AboutDialog>([&](AboutDialog* dialog) {
        // The label holds rich text; only its plain text is compared.
        product = QTextDocumentFragment::fromHtml(dialog->findChild<QLabel*>("_ProductLabel")->text()).toPlainText();
        screenshot(dialog, "about-dialog");
        dialog->accept();
    });
    entry(window, "About")->trigger();
    QCOMPARE(product, QString("MIREL Sorvan smart 2.3.0"));
    window.close();
}

void TestConnectionWorkflow::nextStartConnectsByItself() {
    RecordingDispatcher log;
    MainWindow window;
    QTRY_VERIFY(window.isVisible());
    auto* system = velicSystem(window.resourcePool());
    // No dialog this time: the settings stored by the previous test make the window connect on its
    // own.
    QTRY_VERIFY_WITH_TIMEOUT(system->isConnected(), 5000);
    // The link must use the unit's command and monitoring ports, joined by '&'.
    QCOMPARE(system->connectionString(), QString("tcp://127.0.0.1:%1&%2").arg(_unit->cmdPort()).arg(_unit->monPort()));
    window.close();
    delete _unit;
    VelicController::instance()->setDefaultSearchAddress(QString());
}

QTEST_MAIN(TestConnectionWorkflow)
#include "tst_connectionworkflow.moc"
