#pragma once

#include <velictypes.h>

#include <QDateTime>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QVariant>

#include <functional>
#include <memory>

class QSettings;

namespace velic_record {
class CsvRecording;
}

namespace mirel {

class AbstractSystem;
class VelicParameter;

// What the recorder records, as stored in the main settings (group "Recorder").
struct RecorderSettings {
    bool active = false;     // "Recorder/Active": recording; resumed at the next start
    QString directory;       // "Recorder/Directory"
    QStringList paths;       // "Recorder/Paths"
    int interval_ms = 1000;  // "Recorder/IntervalMs"
    bool interval_valid = true; // false when the stored interval is not a number

    static RecorderSettings read(const QSettings* settings);
    void write(QSettings* settings) const;
};

// Records parameters of a system into daily CSV files while the program runs
// (the format of velic watch --csv: "time,path,value", the SDK's time stamp
// in ISO 8601 UTC with milliseconds, the value as the CLI prints it; see
// common/velic-record). Each path is monitored through the parameter's shared
// subscriptions under the identifier "recorder", so a parameter a page
// already monitors costs the unit nothing more, and stopping removes only the
// recorder's own entry. Nothing is written to the unit.
//
// A dropped link gives each path one "disconnected" line; recording goes on
// after the reconnect. Lines reach the disk at least once a second. Settings
// that do not fit the model are refused (refused(), a Warning record); a file
// that cannot be written stops the recording (failed(), an Error record).
// GUI thread only.
class Recorder : public QObject {
    Q_OBJECT
public:
    // Milliseconds since 1970 UTC: picks the day's file and stamps
    // disconnect lines (tests put in their own).
    using Clock = std::function<qint64()>;
    static constexpr const char* SubscriberId = "recorder";
    static constexpr int FlushIntervalMs = 1000;

    explicit Recorder(AbstractSystem* system, QObject* parent = nullptr);
    ~Recorder() override;

    void setClock(Clock clock) { _clock = std::move(clock); }

    // Why `settings` cannot be recorded (a directory that does not exist, a
    // path that is not a parameter of the model, a negative interval, no
    // paths), or an empty text when they can.
    QString check(const RecorderSettings& settings) const;
    // Starts recording (stopping a running recording first). False, with the
    // reason in lastError(), when refused or the day's file cannot be opened.
    bool start(const RecorderSettings& settings);
    void stop();

    bool isRecording() const { return _recording; }
    RecorderSettings settings() const { return _settings; }
    QString filePath() const;
    QString lastError() const { return _last_error; }
    // Sends what is buffered to the disk now (the flush timer does it every second).
    bool flush();

    // The value as the CLI prints it, ready for a CSV line: booleans
    // "true"/"false", integers, reals in the shortest text that reads back
    // exactly, strings always quoted, binary data as hex digits, list
    // elements separated by spaces (strings quoted), errors "error CODE: TEXT".
    static QString valueText(const QVariant& value, const QByteArray& type_name);
    static QString errorText(const mirel::VelicRequestError& error);

signals:
    void recordingChanged(bool recording);
    // Settings refused at start; nothing was recorded.
    void refused(const QString& message);
    // The recording stopped because its file could not be written.
    void failed(const QString& message);

private slots:
    void _connectedToggled(bool connected);
    void _flushTimerFired();

private:
    struct Entry {
        QPointer<VelicParameter> parameter;
        QString path;
        QByteArray type_name;
        QMetaObject::Connection connection;
    };
    void record(const Entry& entry, const QVariant& value, const QDateTime& timestamp,
                const mirel::VelicRequestError& error, mirel::VelicParameterRequestType type);
    bool writeLine(qint64 stamp_ms, const QString& path, const QString& value);
    void fail();
    void release();

    QPointer<AbstractSystem> _system;
    Clock _clock;
    RecorderSettings _settings;
    std::unique_ptr<velic_record::CsvRecording> _csv;
    QList<Entry> _entries;
    QTimer _flush_timer;
    bool _recording = false;
    bool _link_up = false;
    QString _last_error;
};

} // namespace mirel
