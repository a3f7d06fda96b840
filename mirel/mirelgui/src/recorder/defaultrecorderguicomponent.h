#pragma once

#include "recorder.h"
#include "recorderdialog.h"
#include <widgets/mirelbistateled.h>

#include <mirelmain/defaultguicomponent.h>

#include <QAction>
#include <QMessageBox>
#include <QPointer>

namespace mirel {

// The recorder of system 0 (see Recorder): a "Record" entry in the main menu
// that opens its dialog, a lamp in the status bar while it records, and its
// state in the main settings (group "Recorder"). A recording that was active
// when the program closed resumes at setup; settings that are refused then,
// and a recording that stops because its file cannot be written, are told in
// a message box (not modal: an unattended run is not held up) besides the
// recorder's log record, and "Recorder/Active" is cleared.
class DefaultRecorderGuiComponent : public DefaultGuiComponent {
    Q_OBJECT
public:
    DefaultRecorderGuiComponent(ResourcePool* pool, QObject* parent = nullptr);
    ~DefaultRecorderGuiComponent() override;

    bool canSetup(bool report) override;
    void setup() override;
    bool canClose(bool report) override;
    void close() override;

    Recorder* recorder() const { return _recorder.data(); }
    QAction* menuAction() const { return _action.data(); }
    QWidget* statusRow() const { return _row.data(); }
    MirelBistateLED* lamp() const { return _lamp.data(); }
    RecorderDialog* dialog() const { return _dialog.data(); }
    // The last message box shown, while it is open.
    QMessageBox* messageBox() const { return _box.data(); }

public slots:
    // Opens the dialog (one at a time).
    void openDialog();
    void _recordingChanged(bool recording);
    void _recordingFailed(const QString& message);

private:
    void showMessage(const QString& title, const QString& text);

    QPointer<Recorder> _recorder;
    QPointer<QAction> _action;
    QPointer<QWidget> _row;
    QPointer<MirelBistateLED> _lamp;
    QPointer<RecorderDialog> _dialog;
    QPointer<QMessageBox> _box;
};

} // namespace mirel
