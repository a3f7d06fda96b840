/*
 * Records parameter values of a system into CSV files through velic_record::CsvRecording.
 * RecorderSettings maps the "Recorder" settings group; check() validates settings against the
 * directory and the device model before start() opens the file. start() then connects each path's
 * valueChanged to record() and subscribes under SubscriberId. record() and _connectedToggled()
 * turn values, errors and link drops into lines, and a timer flushes them every second. Any write,
 * flush or close failure goes through fail(), which releases the subscriptions, drops the file and
 * emits failed().
 */
#include "recorder.h"

#include <mirelmain/logmessage.h>

#include <abstractsystem.h>
#include <velicparameter.h>

#include <velic_record.h>

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace mirel {

namespace {

// Keys within the main settings; read() and write() use them in pairs.
const QString activeKey = QStringLiteral("Recorder/Active");
const QString directoryKey = QStringLiteral("Recorder/Directory");
const QString pathsKey = QStringLiteral("Recorder/Paths");
const QString intervalKey = QStringLiteral("Recorder/IntervalMs");

// The unit's "not connected": the disconnect line says it once for the path.
constexpr int notConnected = -25;

// Conversions between QString and std::string for the velic_record interface, which takes and
// returns std::string.
std::string utf8(const QString& text) { return text.toStdString(); }
QString fromUtf8(const std::string& text) { return QString::fromStdString(text); }

// A list element as the CLI prints it: strings in double quotes with quotes
// and backslashes escaped.
QString elementText(const QVariant& element) {
    // Non-string elements are formatted like a whole value, using the element's own runtime type
    // name.
    if (element.userType() != QMetaType::QString)
        return Recorder::valueText(element, QByteArray(element.typeName()));
    // A string element "a\"b", that is a, a quote and b, becomes "a\\\"b" in C++ terms: quotes and
    // backslashes get a backslash, and the whole is wrapped in double quotes.
    std::string quoted = "\"";
    for (char c : utf8(element.toString())) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    return fromUtf8(velic_record::printable(quoted));
}

} // namespace

RecorderSettings RecorderSettings::read(const QSettings* settings) {
    RecorderSettings s;
    if (!settings)
        return s;
    s.active = settings->value(activeKey, false).toBool();
    s.directory = settings->value(directoryKey).toString();
    s.paths = settings->value(pathsKey).toStringList();
    // A missing interval defaults to 1000 ms. A stored text that is not a number, such as "abc",
    // gives 0 with interval_valid false, which check() refuses.
    const QVariant interval = settings->value(intervalKey, 1000);
    s.interval_ms = interval.toInt(&s.interval_valid);
    return s;
}

void RecorderSettings::write(QSettings* settings) const {
    if (!settings)
        return;
    // interval_valid is not stored; only the four keyed fields are written.
    settings->setValue(activeKey, active);
    settings->setValue(directoryKey, directory);
    settings->setValue(pathsKey, paths);
    settings->setValue(intervalKey, interval_ms);
}

Recorder::Recorder(AbstractSystem* system, QObject* parent)
    : QObject(parent), _system(system), _clock([] { return QDateTime::currentMSecsSinceEpoch(); }) {
    _flush_timer.setInterval(FlushIntervalMs);
    connect(&_flush_timer, &QTimer::timeout, this, &Recorder::_flushTimerFired);
}

Recorder::~Recorder() { release(); }

// Returns the first problem found, in this order: interval, directory, paths, system, then each
// path in list order.
QString Recorder::check(const RecorderSettings& settings) const {
    if (!settings.interval_valid)
        return QStringLiteral("The interval is not a number of milliseconds.");
    if (settings.interval_ms < 0)
        return QStringLiteral("The interval cannot be negative (%1 ms).").arg(settings.interval_ms);
    if (settings.directory.isEmpty())
        return QStringLiteral("No directory is given for the recording.");
    const QFileInfo directory(settings.directory);
    if (!directory.exists() || !directory.isDir())
        return QStringLiteral("The directory '%1' does not exist.").arg(settings.directory);
    if (settings.paths.isEmpty())
        return QStringLiteral("No parameter is chosen for the recording.");
    if (!_system)
        return QStringLiteral("There is no device system to record from.");
    for (const QString& path : settings.paths) {
        VelicObject* object = _system->findObject(path);
        if (!object)
            return QStringLiteral("'%1' is not in the device model.").arg(path);
        if (!qobject_cast<VelicParameter*>(object))
            return QStringLiteral("'%1' is not a parameter that can be recorded.").arg(path);
    }
    return QString();
}

bool Recorder::start(const RecorderSettings& wanted) {
    // A running recording is stopped first, so its file is closed before the new settings are
    // checked.
    if (_recording)
        stop();
    // A path named twice is recorded once.
    RecorderSettings settings = wanted;
    // For example, ["a", "b", "a"] becomes ["a", "b"], one entry and one subscription per
    // parameter.
    settings.paths.removeDuplicates();
    const QString why = check(settings);
    if (!why.isEmpty()) {
        _last_error = why;
        LogMessage(LogMessage::Warning)
            .setTitle(QStringLiteral("Recorder settings refused"))
            .setMessage(why)
            .dispatch();
        emit refused(why);
        return false;
    }
    // The writer is kept local until it opens, so a failed open leaves a running state, and _csv,
    // untouched.
    auto csv = std::make_unique<velic_record::CsvRecording>(utf8(QDir::cleanPath(settings.directory)),
                                                           [clock = _clock] { return clock(); });
    if (!csv->open()) {
        _last_error = fromUtf8(csv->error());
        LogMessage(LogMessage::Error)
            .setTitle(QStringLiteral("Recording cannot start"))
            .setMessage(_last_error)
            .dispatch();
        emit failed(_last_error);
        return false;
    }
    // Committed only after the file opens; a refusal or open failure returns before any state
    // changes.
    _csv = std::move(csv);
    _settings = settings;
    _settings.active = true;
    _last_error.clear();
    _link_up = _system && _system->isConnected();
    // UniqueConnection keeps a start that follows a failure or a repeated setup from connecting
    // the link signal twice.
    connect(_system.data(), &AbstractSystem::connectedToggled, this, &Recorder::_connectedToggled,
            Qt::UniqueConnection);
    for (const QString& path : settings.paths) {
        // check() has already made sure each path names a parameter, so the cast is not null here.
        auto* parameter = qobject_cast<VelicParameter*>(_system->findObject(path));
        Entry entry{parameter, parameter->fullName(), parameter->valueTypeName(), {}};
        // The lambda captures the index instead of a reference to the entry, since appends to
        // _entries can move its elements. The size check skips a call after release() has cleared
        // the list.
        const int index = _entries.size();
        entry.connection = connect(
            parameter,
            QOverload<QVariant, QDateTime, VelicRequestError, VelicParameterRequestType>::of(&VelicParameter::valueChanged),
            this,
            [this, index](const QVariant& value, const QDateTime& timestamp, const VelicRequestError& error,
                          VelicParameterRequestType type) {
                if (index < _entries.size())
                    record(_entries.at(index), value, timestamp, error, type);
            });
        _entries.append(entry);
        // The shared subscription: the unit is asked at most as often as the
        // most eager subscriber wants; a page's subscription stays as it is.
        parameter->subscribe(this, SubscriberId, uint(settings.interval_ms));
        // subscribe() can deliver a value at once; if writing it failed, fail() has already
        // released everything and reset _csv, and _recording is still false.
        if (!_csv)
            return false; // the first value could not be written: stopped already
    }
    _recording = true;
    _flush_timer.start();
    LogMessage(LogMessage::Info)
        .setTitle(QStringLiteral("Recording started"))
        .setMessage(QStringLiteral("%1 into %2").arg(settings.paths.join(QStringLiteral(", ")), filePath()))
        .dispatch();
    emit recordingChanged(true);
    return true;
}

// A close failure goes to fail(), which emits failed() and recordingChanged(false) instead of the
// Info record.
void Recorder::stop() {
    if (!_recording)
        return;
    // Read before the close so the Info record names the file.
    const QString file = filePath();
    if (!_csv->close()) {
        fail();
        return;
    }
    release();
    LogMessage(LogMessage::Info).setTitle(QStringLiteral("Recording stopped")).setMessage(file).dispatch();
    emit recordingChanged(false);
}

// Lets go of the subscriptions (only the recorder's own entries) and the file.
void Recorder::release() {
    _flush_timer.stop();
    for (const Entry& entry : qAsConst(_entries)) {
        // Disconnected before unsubscribing, so no value the unsubscribe may cause reaches
        // record().
        disconnect(entry.connection);
        if (entry.parameter)
            entry.parameter->unsubscribe(this, SubscriberId);
    }
    _entries.clear();
    if (_system)
        disconnect(_system.data(), &AbstractSystem::connectedToggled, this, &Recorder::_connectedToggled);
    _recording = false;
    _settings.active = false;
}

// Empty when no file was ever opened or after a failure.
QString Recorder::filePath() const { return _csv ? fromUtf8(_csv->file_path()) : QString(); }

// Returns false with no file open; a failed flush stops the recording through fail().
bool Recorder::flush() {
    if (!_csv)
        return false;
    if (_csv->flush())
        return true;
    fail();
    return false;
}

void Recorder::_flushTimerFired() { flush(); }

void Recorder::record(const Entry& entry, const QVariant& value, const QDateTime& timestamp,
                      const VelicRequestError& error, VelicParameterRequestType type) {
    // Values of the parameter: reads and pushed updates. The set value and
    // the answers to writes are other quantities.
    if (!_csv || (type != VelicParameterRequestType::PARAM_GET && type != VelicParameterRequestType::PARAM_UPDATE))
        return;
    QString text;
    if (error.isError()) {
        // A not-connected error writes nothing; the disconnect line from _connectedToggled()
        // stands for the drop.
        if (error.code == notConnected)
            return;
        text = errorText(error);
    } else {
        text = valueText(value, entry.type_name);
    }
    // An invalid time stamp is passed to the writer as -1.
    writeLine(timestamp.isValid() ? timestamp.toMSecsSinceEpoch() : -1, entry.path, text);
}

bool Recorder::writeLine(qint64 stamp_ms, const QString& path, const QString& value) {
    if (!_csv)
        return false;
    if (_csv->write(stamp_ms, utf8(path), utf8(value)))
        return true;
    fail();
    return false;
}

void Recorder::_connectedToggled(bool connected) {
    const bool was_up = _link_up;
    _link_up = connected;
    // Lines are written only on an up-to-down change while a file is open. A repeated "down" or a
    // reconnect writes nothing.
    if (connected || !was_up || !_csv)
        return;
    const qint64 now = _clock();
    for (const Entry& entry : qAsConst(_entries)) {
        // A failed write has already run fail(), which cleared _entries; returning stops the loop
        // over the cleared list.
        if (!writeLine(now, entry.path, QString::fromLatin1(velic_record::k_disconnected)))
            return;
    }
    // Flushed at once so the disconnect lines reach the disk without waiting for the timer.
    flush();
}

// The file cannot be written: the recording stops, loudly.
void Recorder::fail() {
    // Reads the writer's error before _csv is reset below.
    _last_error = _csv ? fromUtf8(_csv->error()) : QStringLiteral("The recording file cannot be written.");
    const bool was_recording = _recording;
    release();
    // With _csv gone, later writeLine() and flush() calls return false without failing again.
    _csv.reset();
    LogMessage(LogMessage::Error)
        .setTitle(QStringLiteral("Recording stopped"))
        .setMessage(_last_error)
        .dispatch();
    emit failed(_last_error);
    // A start that failed partway never set _recording, so only failed() is emitted then.
    if (was_recording)
        emit recordingChanged(false);
}

QString Recorder::errorText(const VelicRequestError& error) {
    // Code -3 with text "busy" gives "error -3: busy", passed through velic_record's csv_field.
    const std::string text = "error " + std::to_string(error.code) + ": " + velic_record::printable(utf8(error.text));
    return fromUtf8(velic_record::csv_field(text));
}

QString Recorder::valueText(const QVariant& value, const QByteArray& type_name) {
    // The parameter's declared type wins over the variant's runtime type. A type name Qt does not
    // know yields no known id and falls to the default case.
    const int type = type_name.isEmpty() ? value.userType() : QMetaType::type(type_name.constData());
    switch (type) {
    case QMetaType::Bool: return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong: return QString::number(value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float: return fromUtf8(velic_record::number_text(value.toDouble()));
    case QMetaType::QString: return fromUtf8(velic_record::csv_string(utf8(value.toString())));
    // Bytes 0x01 0xAB are written as "01ab".
    case QMetaType::QByteArray: return QString::fromLatin1(value.toByteArray().toHex());
    case QMetaType::QVariantList: {
        QStringList elements;
        for (const QVariant& element : value.toList())
            elements.append(elementText(element));
        // Elements are joined with single spaces, and the joined text goes through csv_field as
        // one field.
        return fromUtf8(velic_record::csv_field(utf8(elements.join(QLatin1Char(' ')))));
    }
    default: return fromUtf8(velic_record::csv_field(utf8(value.toString())));
    }
}

} // namespace mirel
