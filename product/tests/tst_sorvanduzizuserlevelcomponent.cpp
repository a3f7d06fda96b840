// The product's GUI user level: the default level at start-up, activation
// with the password prompt, the key sequence, deleting saved passwords and
// choosing the default — with the dialogs answered as a user would.
#include <modaldialogs.h>
#include <recordinghandler.h>
#include <windowfixture.h>

#include <sorvanduzizuserlevelcomponent.h>
#include <sorvanduzizuserleveldialog.h>

#include <components/userlevelpasswordstore.h>
#include <mirelmain/mirelsettings.h>

#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

using namespace mirel;

// Checks the user-level component through its dialog and key sequence, with a ModalAnswerer
// answering each modal window and recording its class, title and text. init builds a fresh
// dispatcher and window fixture for each test. start then builds the component on the fixture's
// pool, spies on userlevelChanged and runs "setup". Rows seed UserlevelPasswordStore before start,
// because setup picks the starting level from it, and checks afterwards open a new store to see
// what was saved. Level 1 never asks, 2 is Service and 3 is superuser.
class TestSorvanDuzizUserlevelComponent : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void startLevel_data();
    void startLevel();
    void activationAsksOnceAndSaves();
    void refusedActivation_data();
    void refusedActivation();
    void userNeverAsks();
    void keySequenceOpensTheDialog();
    void deleteRules_data();
    void deleteRules();
    void choosingTheDefault();

private:
    // A component on the fixture's window, set up; false when that fails.
    bool start();

    std::unique_ptr<RecordingDispatcher> _log;
    std::unique_ptr<WindowFixture> _window; // empties the main settings file, and so the store
    std::unique_ptr<SorvanDuzizUserlevelComponent> _component;
    // Made in start right after the component, so any announcement during setup is counted.
    std::unique_ptr<QSignalSpy> _levels;
};

void TestSorvanDuzizUserlevelComponent::init() {
    _log = std::make_unique<RecordingDispatcher>();
    _window = std::make_unique<WindowFixture>();
}

bool TestSorvanDuzizUserlevelComponent::start() {
    _component = std::make_unique<SorvanDuzizUserlevelComponent>(&_window->pool);
    _levels = std::make_unique<QSignalSpy>(_component.get(), &SorvanDuzizUserlevelComponent::userlevelChanged);
    // If the dialog is not parented to the fixture's window, && stops here and setup never runs.
    return _component->dialog()->parent() == &_window->window && _component->execute("setup");
}

void TestSorvanDuzizUserlevelComponent::cleanup() {
    // Spy before the component it watches, component before the window whose pool it uses.
    _levels.reset();
    _component.reset();
    _window.reset();
    _log.reset();
}

void TestSorvanDuzizUserlevelComponent::startLevel_data() {
    QTest::addColumn<int>("autoset");
    QTest::addColumn<QString>("saved"); // the password saved for that level; null: none
    QTest::addColumn<int>("level");
    // A saved default counts only if its saved password is accepted; the superuser row with
    // another password falls back to level 1.
    QTest::newRow("no default") << -1 << QString() << 1;
    QTest::newRow("superuser with its password") << 3 << "51Morvane37" << 3;
    QTest::newRow("superuser without password") << 3 << QString() << 1;
    QTest::newRow("superuser with another password") << 3 << "lantern" << 1;
    QTest::newRow("service with its password") << 2 << "lantern" << 2;
    QTest::newRow("user") << 1 << QString() << 1;
}

void TestSorvanDuzizUserlevelComponent::startLevel() {
    QFETCH(int, autoset);
    QFETCH(QString, saved);
    QFETCH(int, level);
    {
        // Scoped, so this store is gone before the component reads the settings in setup.
        UserlevelPasswordStore store;
        if (!saved.isNull())
            store.savePassword(autoset, saved);
        store.setAutoset(autoset, true);
    }
    ModalAnswerer answerer;
    QVERIFY(start());
    QCOMPARE(_component->userlevel(), level);
    // Announced when a default was taken, and never asked for.
    QCOMPARE(_levels->size(), autoset != -1 && level == autoset ? 1 : 0);
    if (!_levels->isEmpty())
        QCOMPARE(_levels->first().at(0).toInt(), level);
    // Gives a queued prompt time to appear before checking that none was seen.
    QTest::qWait(30);
    QVERIFY(answerer.seen.isEmpty());

    // The dialog shows what is saved.
    SorvanDuzizUserlevelDialog* dialog = _component->dialog();
    // With no default (-1) or User as the default, button 1 is the one checked.
    QVERIFY(dialog->defaultButton(autoset == 2 || autoset == 3 ? autoset : 1)->isChecked());
    // Delete and default for superuser are enabled only once level 3 has been reached.
    QCOMPARE(dialog->deleteButton(3)->isEnabled(), level == 3);
    QCOMPARE(dialog->defaultButton(3)->isEnabled(), level == 3);
    QCOMPARE(dialog->deleteButton(2)->isEnabled(), level == 2);
    QVERIFY(dialog->defaultButton(1)->isEnabled());
    // Level 1 has no saved password and so no delete button at all.
    QVERIFY(!dialog->deleteButton(1));
}

void TestSorvanDuzizUserlevelComponent::activationAsksOnceAndSaves() {
    QVERIFY(start());
    SorvanDuzizUserlevelDialog* dialog = _component->dialog();
    ModalAnswerer answerer;
    // The queued answer types the text into the first modal that appears.
    answerer.then(ModalAnswerer::type("lantern"));
    dialog->activateButton(2)->click();
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen.first().className, QString("QInputDialog"));
    QCOMPARE(answerer.titles(), QStringList{"Password needed"});
    QCOMPARE(answerer.texts(), QStringList{"Please enter the password for userlevel 'Service'"});
    QCOMPARE(_component->userlevel(), 2);
    // The level is announced once, and the accepted password is then saved.
    QCOMPARE(_levels->size(), 1);
    QVERIFY(UserlevelPasswordStore().contains(2));
    QCOMPARE(UserlevelPasswordStore().savedPassword(2), QString("lantern"));
    QVERIFY(dialog->deleteButton(2)->isEnabled());
    QVERIFY(!dialog->deleteButton(3)->isEnabled());

    // Saved: no second question, but the level is announced again.
    dialog->activateButton(2)->click();
    // Still one modal seen: the saved password answers the second activation.
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(_levels->size(), 2);
    QCOMPARE(_levels->last().at(0).toInt(), 2);
    QCOMPARE(answerer.unexpected, 0);

    // How it looks with the product's style sheet (for a developer to open).
    qApp->setStyleSheet(MirelSettings::buildStyleSheet(":/stylesheet/default_stylesheet.ini"));
    dialog->adjustSize();
    QVERIFY(dialog->grab().save(QCoreApplication::applicationDirPath() + "/userlevel-dialog.png"));
    qApp->setStyleSheet(QString());
}

void TestSorvanDuzizUserlevelComponent::refusedActivation_data() {
    QTest::addColumn<QString>("typed"); // null: cancelled
    QTest::addColumn<QStringList>("titles");
    QTest::newRow("wrong password") << "lantern" << QStringList{"Password needed", "Authentication failed"};
    // Empty input produces no failure message, so only the prompt is seen and the queued Ok is
    // never used.
    QTest::newRow("empty") << "" << QStringList{"Password needed"};
    QTest::newRow("cancelled") << QString() << QStringList{"Password needed"};
}

void TestSorvanDuzizUserlevelComponent::refusedActivation() {
    QFETCH(QString, typed);
    QFETCH(QStringList, titles);
    QVERIFY(start());
    ModalAnswerer answerer;
    // The second answer is for the failure message box, which appears only for a wrong password.
    answerer.then(typed.isNull() ? ModalAnswerer::cancel() : ModalAnswerer::type(typed))
        .then(ModalAnswerer::press(QMessageBox::Ok));
    _component->dialog()->activateButton(3)->click();
    QCOMPARE(answerer.titles(), titles);
    if (titles.size() > 1)
        QCOMPARE(answerer.texts().last(), QString("Wrong password"));
    QCOMPARE(answerer.unexpected, 0);
    QCOMPARE(_component->userlevel(), 1);
    // A refusal announces nothing and saves nothing.
    QVERIFY(_levels->isEmpty());
    QVERIFY(!UserlevelPasswordStore().contains(3));
}

void TestSorvanDuzizUserlevelComponent::userNeverAsks() {
    QVERIFY(start());
    ModalAnswerer answerer;
    // User needs no password: it is announced at once and no modal appears.
    _component->dialog()->activateButton(1)->click();
    QCOMPARE(_component->userlevel(), 1);
    QCOMPARE(_levels->size(), 1);
    QTest::qWait(30);
    QVERIFY(answerer.seen.isEmpty());
}

void TestSorvanDuzizUserlevelComponent::keySequenceOpensTheDialog() {
    QVERIFY(start());
    QShortcut* shortcut = _component->shortcut();
    // Three chords on a window-context shortcut parented to the window, so it fires only while
    // that window is active.
    QCOMPARE(shortcut->key(), QKeySequence("Ctrl+J, Ctrl+J, Ctrl+Q"));
    QCOMPARE(shortcut->context(), Qt::WindowShortcut);
    QCOMPARE(shortcut->parent(), &_window->window);

    // The window must be shown and active, or the key clicks never reach the shortcut.
    _window->window.show();
    QApplication::setActiveWindow(&_window->window);
    QVERIFY(QTest::qWaitForWindowActive(&_window->window));
    ModalAnswerer answerer;
    answerer.then(ModalAnswerer::cancel());
    QTest::keyClick(&_window->window, Qt::Key_J, Qt::ControlModifier);
    QTest::keyClick(&_window->window, Qt::Key_J, Qt::ControlModifier);
    // Two chords alone do not complete the sequence, so nothing opens yet.
    QVERIFY(answerer.seen.isEmpty());
    QTest::keyClick(&_window->window, Qt::Key_Q, Qt::ControlModifier);
    QCOMPARE(answerer.seen.size(), 1);
    QCOMPARE(answerer.seen.first().className, QString("SorvanDuzizUserlevelDialog"));
    // The cancel answer closed the dialog again.
    QVERIFY(!_component->dialog()->isVisible());
}

void TestSorvanDuzizUserlevelComponent::deleteRules_data() {
    QTest::addColumn<int>("autoset");
    QTest::addColumn<int>("deleted");
    QTest::addColumn<bool>("confirmed");
    QTest::addColumn<int>("autosetAfter");
    // Deleting the default's password clears the default to -1; deleting another level's password
    // keeps the default; answering No keeps everything.
    QTest::newRow("the default's password") << 2 << 2 << true << -1;
    QTest::newRow("another level's password") << 3 << 2 << true << 3;
    QTest::newRow("not confirmed") << 2 << 2 << false << 2;
}

void TestSorvanDuzizUserlevelComponent::deleteRules() {
    QFETCH(int, autoset);
    QFETCH(int, deleted);
    QFETCH(bool, confirmed);
    QFETCH(int, autosetAfter);
    {
        UserlevelPasswordStore store;
        store.savePassword(2, "lantern");
        store.savePassword(3, "51Morvane37");
        store.setAutoset(autoset, true);
    }
    QVERIFY(start());
    // Kept so the test can show deletion does not lower the level; in the first row this is 2.
    const int level = _component->userlevel();
    ModalAnswerer answerer;
    answerer.then(ModalAnswerer::press(confirmed ? QMessageBox::Yes : QMessageBox::No));
    _component->dialog()->deleteButton(deleted)->click();
    QCOMPARE(answerer.titles(), QStringList{"Delete Password?"});
    QCOMPARE(answerer.texts(), QStringList{"Do you really want to delete the saved password for this userlevel?"});
    UserlevelPasswordStore store;
    QCOMPARE(store.contains(deleted), !confirmed);
    QCOMPARE(store.autosetLevel(), autosetAfter);
    QCOMPARE(_component->dialog()->deleteButton(deleted)->isEnabled(), !confirmed);
    // Authorisation follows the saved password: once it is deleted, that level is no longer
    // authorised.
    QCOMPARE(_component->isAuthorised(deleted), !confirmed);
    // The current level is not lowered.
    QCOMPARE(_component->userlevel(), level);
}

void TestSorvanDuzizUserlevelComponent::choosingTheDefault() {
    UserlevelPasswordStore().savePassword(2, "lantern");
    QVERIFY(start());
    SorvanDuzizUserlevelDialog* dialog = _component->dialog();
    // Watches the dialog's own signal, not the component's.
    QSignalSpy chosen(dialog, &SorvanDuzizUserlevelDialog::defaultUserChanged);
    QVERIFY(dialog->defaultButton(1)->isChecked());
    dialog->defaultButton(2)->click();
    QCOMPARE(chosen.size(), 1);
    QCOMPARE(UserlevelPasswordStore().autosetLevel(), 2);
    // Choosing User again stores 1 rather than clearing the default to -1.
    dialog->defaultButton(1)->click();
    QCOMPARE(UserlevelPasswordStore().autosetLevel(), 1);
    // Showing the saved default is no choice.
    dialog->showDefaultLevel(2);
    QVERIFY(dialog->defaultButton(2)->isChecked());
    QCOMPARE(chosen.size(), 2);
    QCOMPARE(UserlevelPasswordStore().autosetLevel(), 1);
}

// Builds the application and runs each private slot, with init and cleanup around every one.
QTEST_MAIN(TestSorvanDuzizUserlevelComponent)
#include "tst_sorvanduzizuserlevelcomponent.moc"
