/*
 * Builds the recording dialog: a filterable checklist of parameter paths, a directory field with a
 * browse button, an interval spin box, a status line and a Start/Stop button. The constructor
 * fills the widgets from the recorder's live settings while it records, otherwise from the stored
 * settings. It then routes the recorder's recordingChanged and failed signals to
 * _recordingChanged, the one method that sets the button text, locks the inputs and writes the
 * status. _startStop either stops and clears "Recorder/Active", or gathers the widgets into a
 * RecorderSettings, starts with it and writes it back with active set from the start result.
 */
#include "recorderdialog.h"

#include "recorder.h"

#include <abstractsystem.h>
#include <velicparameter.h>

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QVBoxLayout>

namespace mirel {

RecorderDialog::RecorderDialog(Recorder* recorder, QSettings* settings, AbstractSystem* system, QWidget* parent)
    : QDialog(parent), _recorder(recorder), _settings(settings), _system(system) {
    setObjectName(QStringLiteral("RecorderDialog"));
    setWindowTitle(QStringLiteral("Record"));
    auto* layout = new QVBoxLayout(this);

    layout->addWidget(new QLabel(QStringLiteral("Parameters to record:"), this));
    _filter = new QLineEdit(this);
    _filter->setObjectName(QStringLiteral("_RecorderFilter"));
    _filter->setPlaceholderText(QStringLiteral("Search"));
    // No clear button: Qt 5.15 never frees its fade animation when the
    // dialog goes while it runs.
    layout->addWidget(_filter);
    _paths = new QListWidget(this);
    _paths->setObjectName(QStringLiteral("_RecorderPathList"));
    _paths->setMinimumHeight(180);
    layout->addWidget(_paths, 1);

    auto* form = new QFormLayout;
    auto* directory_row = new QHBoxLayout;
    _directory = new QLineEdit(this);
    _directory->setObjectName(QStringLiteral("_RecorderDirectory"));
    directory_row->addWidget(_directory, 1);
    _browse_button = new QPushButton(QStringLiteral("Browse..."), this);
    _browse_button->setObjectName(QStringLiteral("_RecorderBrowseButton"));
    directory_row->addWidget(_browse_button);
    form->addRow(QStringLiteral("Directory:"), directory_row);
    _interval = new QSpinBox(this);
    _interval->setObjectName(QStringLiteral("_RecorderInterval"));
    // The upper bound is one day in milliseconds (86,400,000), well inside the int range of
    // QSpinBox; 0 is accepted as a value.
    _interval->setRange(0, 24 * 3600 * 1000);
    _interval->setSingleStep(100);
    _interval->setSuffix(QStringLiteral(" ms"));
    form->addRow(QStringLiteral("Interval:"), _interval);
    layout->addLayout(form);

    _status = new QLabel(this);
    _status->setObjectName(QStringLiteral("_RecorderStatus"));
    _status->setWordWrap(true);
    _status->setTextFormat(Qt::PlainText); // paths and messages as they are
    layout->addWidget(_status);

    auto* buttons = new QDialogButtonBox(this);
    _start_stop = buttons->addButton(QStringLiteral("Start"), QDialogButtonBox::ActionRole);
    _start_stop->setObjectName(QStringLiteral("_RecorderStartStopButton"));
    buttons->addButton(QDialogButtonBox::Close);
    layout->addWidget(buttons);

    // While a recording runs, the dialog shows what is actually being recorded rather than what
    // was last stored, so reopening it mid-recording matches the running recorder.
    const RecorderSettings stored =
        recorder && recorder->isRecording() ? recorder->settings() : RecorderSettings::read(settings);
    fillPaths(stored.paths);
    _directory->setText(stored.directory);
    // An interval that was never stored or is negative falls back to 1000 ms.
    _interval->setValue(stored.interval_valid && stored.interval_ms >= 0 ? stored.interval_ms : 1000);

    connect(_filter, &QLineEdit::textChanged, this, &RecorderDialog::_filterChanged);
    connect(_browse_button, &QPushButton::clicked, this, &RecorderDialog::_browse);
    connect(_start_stop, &QPushButton::clicked, this, &RecorderDialog::_startStop);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    if (recorder) {
        connect(recorder, &Recorder::recordingChanged, this, &RecorderDialog::_recordingChanged);
        // A failure has no recordingChanged of its own, so routing failed here is what makes the
        // error text and the re-enabled inputs appear.
        connect(recorder, &Recorder::failed, this, &RecorderDialog::_recordingChanged);
    }
    // Run once before the dialog shows so the button reads "Stop" and the inputs are locked if the
    // recorder is already running.
    _recordingChanged();
    resize(460, 520);
}

// Every parameter of the model in tree order, the stored ones checked; a
// stored path the model lacks is listed too, so that it can be unchecked.
void RecorderDialog::fillPaths(const QStringList& checked) {
    QStringList listed;
    if (_system) {
        // A path that is empty or already listed is skipped, so each path appears at most once and
        // unnamed parameters never show.
        for (VelicParameter* parameter : _system->findChildren<VelicParameter*>()) {
            const QString path = parameter->fullName();
            if (path.isEmpty() || listed.contains(path))
                continue;
            listed.append(path);
            auto* item = new QListWidgetItem(path, _paths);
            item->setToolTip(parameter->typeName());
            item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            item->setCheckState(checked.contains(path) ? Qt::Checked : Qt::Unchecked);
        }
    }
    // Stored paths the model lacks are appended after all model paths, checked and in red.
    // Dropping them would silently remove them from the next stored choice.
    for (const QString& path : checked) {
        if (listed.contains(path))
            continue;
        auto* item = new QListWidgetItem(path, _paths);
        item->setToolTip(QStringLiteral("Not in the device model"));
        item->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        item->setCheckState(Qt::Checked);
        item->setForeground(Qt::red);
    }
}

QStringList RecorderDialog::checkedPaths() const {
    QStringList paths;
    // Items hidden by the filter still count, because only the check state is read, so a search
    // never drops paths that were checked earlier.
    for (int row = 0; row < _paths->count(); ++row) {
        if (_paths->item(row)->checkState() == Qt::Checked)
            paths.append(_paths->item(row)->text());
    }
    return paths;
}

void RecorderDialog::_filterChanged(const QString& text) {
    for (int row = 0; row < _paths->count(); ++row) {
        QListWidgetItem* item = _paths->item(row);
        // An empty search shows every item; otherwise an item stays visible when its path contains
        // the text, ignoring case.
        item->setHidden(!text.isEmpty() && !item->text().contains(text, Qt::CaseInsensitive));
    }
}

void RecorderDialog::_browse() {
    const QString chosen = QFileDialog::getExistingDirectory(this, QStringLiteral("Record into"), _directory->text());
    // An empty result means the chooser was cancelled, so the old directory stays.
    if (!chosen.isEmpty())
        _directory->setText(chosen);
}

void RecorderDialog::_startStop() {
    // Without a recorder the button does nothing.
    if (!_recorder)
        return;
    if (_recorder->isRecording()) {
        _recorder->stop();
        // Only "Active" is cleared; the stored paths, directory and interval stay for the next
        // start.
        if (_settings)
            _settings->setValue(QStringLiteral("Recorder/Active"), false);
        // The refresh is done here directly instead of relying on the recorder to emit
        // recordingChanged after stop().
        _recordingChanged();
        return;
    }
    RecorderSettings wanted;
    // Surrounding whitespace is trimmed so a pasted path with stray spaces still names the
    // directory.
    wanted.directory = _directory->text().trimmed();
    wanted.paths = checkedPaths();
    wanted.interval_ms = _interval->value();
    // start() decides whether "Active" is stored as true, so a refused start is not resumed on the
    // next launch.
    wanted.active = _recorder->start(wanted);
    // What was chosen is kept either way; "Active" only when it records.
    wanted.write(_settings);
    _recordingChanged();
}

// Precedence: recording, then the recorder's last error, then "Not recording". Each branch sets
// the style sheet, so the red colour of an error never carries over to the other texts.
void RecorderDialog::_recordingChanged() {
    const bool recording = _recorder && _recorder->isRecording();
    _start_stop->setText(recording ? QStringLiteral("Stop") : QStringLiteral("Start"));
    _filter->setEnabled(!recording);
    _paths->setEnabled(!recording);
    _directory->setEnabled(!recording);
    _browse_button->setEnabled(!recording);
    _interval->setEnabled(!recording);
    if (recording) {
        _status->setStyleSheet(QString());
        _status->setText(QStringLiteral("Recording into %1").arg(_recorder->filePath()));
    } else if (_recorder && !_recorder->lastError().isEmpty()) {
        _status->setStyleSheet(QStringLiteral("color: #c00000;"));
        _status->setText(_recorder->lastError());
    } else {
        _status->setStyleSheet(QString());
        _status->setText(QStringLiteral("Not recording"));
    }
}

} // namespace mirel
