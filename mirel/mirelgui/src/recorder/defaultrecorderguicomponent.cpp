/*
 * Wires the Recorder of system 0 into the main window. setup() builds the recorder, a hidden
 * status-bar row with a red lamp, and a "Record" menu entry that opens one RecorderDialog at a
 * time, then resumes a recording stored as active. Recorder signals drive the lamp row and, on
 * failure, a non-modal message box and the clearing of "Recorder/Active". close() stores a running
 * recording as active before stopping it. The widgets are held by QPointer, so any of them may
 * already be gone when the component deletes or touches it.
 */
#include "defaultrecorderguicomponent.h"

#include "recorder.h"
#include "recorderdialog.h"
#include <widgets/mirelbistateled.h>

#include <mirelmain/mirelsettings.h>
#include <mirelmain/resourcepool.h>

#include <resourcepoolvelic.h>

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>

namespace mirel {

// Registers for setup and close jobs only.
DefaultRecorderGuiComponent::DefaultRecorderGuiComponent(ResourcePool* pool, QObject* parent)
    : DefaultGuiComponent(pool, parent, SetupJob | CloseJob) {}

// Deleting through QPointer data() is a no-op for objects already destroyed, such as a dialog or
// box closed with WA_DeleteOnClose.
DefaultRecorderGuiComponent::~DefaultRecorderGuiComponent() {
    delete _dialog.data();
    delete _box.data();
    delete _action.data();
}

bool DefaultRecorderGuiComponent::canSetup(bool report) {
    if (!checkPool(report))
        return false;
    // Each check runs on its own instead of being short-circuited, so with `report` set every
    // missing resource is reported, not just the first.
    const bool system = pool()->checkSystem(0, componentName(), report);
    const bool settings = pool()->checkMainSettings(componentName(), report);
    const bool window = pool()->checkMainWindow(componentName(), report);
    return system && settings && window;
}

bool DefaultRecorderGuiComponent::canClose(bool report) {
    return checkPool(report) && pool()->checkMainSettings(componentName(), report);
}

void DefaultRecorderGuiComponent::setup() {
    QMainWindow* window = pool()->mainWindowOrFail();
    // The recorder is a child of the component; its signals are connected before any start so that
    // a failure at resume reaches _recordingFailed.
    _recorder = new Recorder(velicSystem(pool()), this);
    connect(_recorder, &Recorder::recordingChanged, this, &DefaultRecorderGuiComponent::_recordingChanged);
    connect(_recorder, &Recorder::failed, this, &DefaultRecorderGuiComponent::_recordingFailed);

    // The lamp: a red light and its caption, only while recording.
    _row = new QWidget(window);
    _row->setObjectName(QStringLiteral("_RecorderStatusRow"));
    auto* layout = new QHBoxLayout(_row);
    layout->setContentsMargins(0, 0, 10, 0);
    layout->setSpacing(5);
    _lamp = new MirelBistateLED(_row);
    _lamp->setObjectName(QStringLiteral("_RecorderLed"));
    _lamp->setUseLedSizeFromStyleSheet(false);
    _lamp->setCustomLedSize(14);
    _lamp->setTrueStyle(MirelLED::RedOn);
    _lamp->setFalseStyle(MirelLED::RedOff);
    layout->addWidget(_lamp);
    auto* caption = new QLabel(QStringLiteral("Recording"), _row);
    caption->setObjectName(QStringLiteral("_RecorderCaption"));
    layout->addWidget(caption);
    // Index 0 puts the row first among the permanent status-bar widgets; it stays hidden until
    // recording starts.
    window->statusBar()->insertPermanentWidget(0, _row);
    _row->hide();

    // The menu entry, beside the view entries of the main menu.
    auto* button = qobject_cast<QPushButton*>(pool()->resource(ResourcePool::MainMenuButtonId));
    // Without the main menu button, or a button without a menu, there is no menu entry and
    // openDialog() is only reachable by a direct call.
    if (QMenu* menu = button ? button->menu() : nullptr) {
        _action = new QAction(QStringLiteral("Record"), menu);
        _action->setObjectName(QStringLiteral("RecordAction"));
        QAction* before = nullptr;
        const QList<QAction*> actions = menu->actions();
        // Starts at 1 so that n - 1 is valid. The last "System Information" preceded by a
        // separator wins, and the new entry goes before that separator. If none is found, `before`
        // stays null and insertAction() appends the entry at the end.
        for (int n = 1; n < actions.size(); ++n) {
            if (actions.at(n)->text() == QLatin1String("System Information") && actions.at(n - 1)->isSeparator())
                before = actions.at(n - 1);
        }
        menu->insertAction(before, _action);
        connect(_action, &QAction::triggered, this, &DefaultRecorderGuiComponent::openDialog);
    }

    MirelSettings* settings = pool()->mainSettingsOrFail();
    const RecorderSettings stored = RecorderSettings::read(settings);
    // Resuming uses the stored settings unchanged; a stored interval that is not a number is
    // refused by Recorder::check().
    if (stored.active && !_recorder->start(stored)) {
        // The recorder stays off and says why; the choice stays for the dialog.
        settings->setValue(QStringLiteral("Recorder/Active"), false);
        // A file that cannot be opened has already emitted failed(), and _recordingFailed() has
        // shown its box. Only a refusal, which has no slot here, still needs a message.
        if (!_box)
            showMessage(QStringLiteral("Recording not resumed"), _recorder->lastError());
    }
}

// The settings are written only while a recording runs. Otherwise the stored "Active" keeps
// whatever the last stop or failure left there.
void DefaultRecorderGuiComponent::close() {
    // A recording that runs now resumes at the next start.
    if (_recorder && _recorder->isRecording()) {
        RecorderSettings running = _recorder->settings();
        running.active = true;
        running.write(pool()->mainSettingsOrFail());
        // The program ends: the file is closed, the subscriptions let go,
        // and "Active" stays set.
        disconnect(_recorder, nullptr, this, nullptr);
        _recorder->stop();
    }
    delete _dialog.data();
}

void DefaultRecorderGuiComponent::openDialog() {
    // One dialog at a time: a second request brings the open one to the front.
    if (_dialog) {
        _dialog->raise();
        _dialog->activateWindow();
        return;
    }
    _dialog = new RecorderDialog(_recorder, pool() ? pool()->mainSettings() : nullptr, velicSystem(pool()),
                                 pool() ? pool()->mainWindow() : nullptr);
    // On close the dialog deletes itself, and the QPointer turns null so the next request builds a
    // new one.
    _dialog->setAttribute(Qt::WA_DeleteOnClose);
    _dialog->show();
}

void DefaultRecorderGuiComponent::_recordingChanged(bool recording) {
    if (_lamp)
        _lamp->setValue(recording);
    if (_row) {
        _row->setVisible(recording);
        // The tooltip names the current file only while recording; it is cleared when the row
        // hides.
        _row->setToolTip(recording && _recorder ? QStringLiteral("Recording into %1").arg(_recorder->filePath())
                                                : QString());
    }
}

void DefaultRecorderGuiComponent::_recordingFailed(const QString& message) {
    // A stopped recording is not resumed at the next start.
    if (pool() && pool()->mainSettings())
        pool()->mainSettings()->setValue(QStringLiteral("Recorder/Active"), false);
    showMessage(QStringLiteral("Recording stopped"), message);
}

void DefaultRecorderGuiComponent::showMessage(const QString& title, const QString& text) {
    // Any earlier box is deleted first, so at most one recorder message is open.
    delete _box.data();
    _box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok, pool() ? pool()->mainWindow() : nullptr);
    _box->setObjectName(QStringLiteral("RecorderMessageBox"));
    _box->setAttribute(Qt::WA_DeleteOnClose);
    // Non-modal, so an unattended run is not held up waiting for the box to be confirmed.
    _box->setModal(false);
    _box->show();
}

} // namespace mirel
