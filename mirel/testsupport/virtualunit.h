#pragma once

// The project's virtual unit as a child process of a Qt test: started with
// free loopback ports and --trace, so that a test can drive it through its
// control channel (stdin/stdout) and see every telegram it received
// (stderr). The unit ends with the test, also when the test crashes.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <QThread>

#if defined(Q_OS_LINUX)
#include <sys/prctl.h>
#include <csignal>
#endif

class VirtualUnit {
public:
    // `model` empty: the product model. `extra` are further options.
    explicit VirtualUnit(const QString& model = QString(), const QStringList& extra = QStringList()) {
        QStringList args = {"--host", "127.0.0.1", "--cmd-port", "0", "--mon-port", "0", "--discovery-port", "0",
                            "--quiet", "--trace", "--model", model.isEmpty() ? QStringLiteral(PRODUCT_MODEL_PATH) : model};
        // A port given in `extra` (a unit started again on the ports of one
        // before it) replaces the free one.
        for (const char* option : {"--cmd-port", "--mon-port", "--discovery-port"}) {
            const int at = extra.indexOf(QLatin1String(option));
            if (at >= 0)
                args.removeAt(args.indexOf(QLatin1String(option)) + 1), args.removeAll(QLatin1String(option));
        }
        args += extra;
        _process.start(QStringLiteral(VIRTUAL_UNIT_PATH), args);
        if (!_process.waitForStarted(10000))
            return;
        for (;;) {
            const QString line = readLine(10000);
            if (line.isNull())
                return;
            if (line == QLatin1String("ready")) {
                _ready = true;
                return;
            }
            const QStringList parts = line.split(QLatin1Char(' '));
            if (parts.size() == 2) {
                if (parts[0] == QLatin1String("cmd-port"))
                    _cmd_port = parts[1].toInt();
                else if (parts[0] == QLatin1String("mon-port"))
                    _mon_port = parts[1].toInt();
                else if (parts[0] == QLatin1String("discovery-port"))
                    _discovery_port = parts[1].toInt();
                else if (parts[0] == QLatin1String("control-port"))
                    _control_port = parts[1].toInt();
                else if (parts[0] == QLatin1String("serial"))
                    _serial = parts[1];
            }
        }
    }
    ~VirtualUnit() { stop(); }
    VirtualUnit(const VirtualUnit&) = delete;
    VirtualUnit& operator=(const VirtualUnit&) = delete;

    bool isReady() const { return _ready; }
    int cmdPort() const { return _cmd_port; }
    int monPort() const { return _mon_port; }
    int discoveryPort() const { return _discovery_port; }
    // With "--control-port 0" among the extra options: the control channel on
    // TCP, for a thread of the test while the GUI thread is blocked.
    int controlPort() const { return _control_port; }
    QString serialPath() const { return _serial; }

    // Sends a control command and returns its answer line ("ok", a value,
    // "error: ...").
    QString control(const QString& command) {
        _process.write(command.toUtf8() + '\n');
        _process.waitForBytesWritten(5000);
        return readLine(5000);
    }

    // Every telegram the unit received so far, "cmd TEXT" or "mon TEXT".
    QStringList trace() {
        collectTrace();
        return _trace;
    }
    void clearTrace() {
        collectTrace();
        _trace.clear();
    }
    // Telegrams received so far that contain `text`.
    QStringList traceMatching(const QString& text) { return trace().filter(text); }
    // Processes events until a received telegram contains `text`.
    bool waitForTrace(const QString& text, int timeout_ms = 5000) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeout_ms) {
            if (!traceMatching(text).isEmpty())
                return true;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QThread::msleep(5);
        }
        return !traceMatching(text).isEmpty();
    }

    void stop() {
        if (_process.state() == QProcess::NotRunning)
            return;
        _process.terminate();
        if (!_process.waitForFinished(5000)) {
            _process.kill();
            _process.waitForFinished(5000);
        }
    }

private:
    class Process : public QProcess {
    protected:
        void setupChildProcess() override {
#if defined(Q_OS_LINUX)
            ::prctl(PR_SET_PDEATHSIG, SIGTERM); // a crashed test leaves no unit behind
#endif
        }
    };

    // The next line of the unit's standard output; null on time-out.
    QString readLine(int timeout_ms) {
        QElapsedTimer timer;
        timer.start();
        while (!_process.canReadLine()) {
            const int left = timeout_ms - int(timer.elapsed());
            if (left <= 0 || !_process.waitForReadyRead(left))
                return QString();
        }
        return QString::fromUtf8(_process.readLine()).trimmed();
    }

    void collectTrace() {
        // Take what the unit has written by now, without running the event loop.
        _process.setReadChannel(QProcess::StandardError);
        while (_process.waitForReadyRead(20)) {
        }
        _process.setReadChannel(QProcess::StandardOutput);
        _stderr += _process.readAllStandardError();
        int end;
        while ((end = _stderr.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(_stderr.left(end));
            _stderr.remove(0, end + 1);
            if (line.startsWith(QLatin1String("trace ")))
                _trace.append(line.mid(6));
        }
    }

    Process _process;
    bool _ready = false;
    int _cmd_port = -1;
    int _mon_port = -1;
    int _discovery_port = -1;
    int _control_port = -1;
    QString _serial;
    QByteArray _stderr;
    QStringList _trace;
};
