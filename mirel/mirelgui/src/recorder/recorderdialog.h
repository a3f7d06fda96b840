#pragma once

#include <QDialog>
#include <QPointer>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSettings;
class QSpinBox;

namespace mirel {

class AbstractSystem;
class Recorder;

// The "Record" dialog of the main menu: which parameters, into which
// directory, at which interval, and start/stop. Starting stores the choice
// in the main settings with "Recorder/Active" set, so that the recording
// resumes when the program starts again; stopping clears it. A refusal is
// shown in the dialog (the recorder logs it too).
class RecorderDialog : public QDialog {
    Q_OBJECT
public:
    RecorderDialog(Recorder* recorder, QSettings* settings, AbstractSystem* system, QWidget* parent = nullptr);

    QListWidget* pathList() const { return _paths; }
    QLineEdit* filterEdit() const { return _filter; }
    QLineEdit* directoryEdit() const { return _directory; }
    QSpinBox* intervalBox() const { return _interval; }
    QPushButton* startStopButton() const { return _start_stop; }
    QLabel* statusLabel() const { return _status; }
    // The checked paths, in the list's order.
    QStringList checkedPaths() const;

public slots:
    void _startStop();
    void _browse();
    void _filterChanged(const QString& text);
    void _recordingChanged();

private:
    void fillPaths(const QStringList& checked);

    QPointer<Recorder> _recorder;
    QPointer<QSettings> _settings;
    QPointer<AbstractSystem> _system;
    QLineEdit* _filter;
    QListWidget* _paths;
    QLineEdit* _directory;
    QPushButton* _browse_button;
    QSpinBox* _interval;
    QLabel* _status;
    QPushButton* _start_stop;
};

} // namespace mirel
