#pragma once

#include <QPointer>
#include <QVariantList>
#include <QWidget>

#include <memory>

namespace Ui {
class CommunicationDisplay;
}

namespace mirel {

class VelicSystem;

// The raw traffic with the unit, one page for the command line and one for
// the monitoring line (received text dark red, sent text blue). It listens
// only while it is shown: a hidden dock costs nothing and misses the traffic
// of that time.
class CommunicationDisplay : public QWidget {
    Q_OBJECT
public:
    // At most this many lines are kept per page; older ones fall away.
    static constexpr int MaximumLines = 200;

    explicit CommunicationDisplay(VelicSystem* system, QWidget* parent = nullptr);
    ~CommunicationDisplay() override;

    // A telegram typed on the command line, read into what the SDK can send:
    // "(param-ref 'PATH)", "(param-gsv 'PATH)", "(param-set! 'PATH VALUE)"
    // or "(exec 'PATH ARG ...)" with literal values ("text", integers, reals,
    // #t, #f). False, with the reason in `why`, for anything else, and for
    // text that is not one line of printable characters.
    struct Telegram {
        QString verb;
        QString path;
        QVariantList values;
    };
    static bool readTelegram(const QString& text, Telegram* telegram, QString* why);

    // Custom telegrams are for raised user levels; below, "Send" is disabled
    // and its tool tip says why.
    void setCustomCommandsAllowed(bool allowed);
    bool customCommandsAllowed() const { return _custom_allowed; }
    static const QString CustomCommandsNeedServiceText;

    QString commandLineText() const;
    QString monitoringLineText() const;
    bool showsMonitoringLine() const;

private slots:
    void _deviceCommunicationCommandLineSlot(bool recv_not_send, QString data);
    void _deviceCommunicationMonitoringLineSlot(bool recv_not_send, QString data);
    void _sendCustomCommand();
    void _toggleCommandOrMonitoringView();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    std::unique_ptr<Ui::CommunicationDisplay> _ui;
    QPointer<VelicSystem> _system;
    bool _custom_allowed = false;
    bool _sending = false;
};

} // namespace mirel
