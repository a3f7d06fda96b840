#pragma once

#include <QFrame>
#include <QPointer>

class QLabel;
class QPushButton;

namespace mirel {

class LinkSupervisor;

// A band across the top of the window's central area while the link is
// down or a connect failed: what happened, what is being done, and
// "Reconnect now". Styled through the role "LinkBanner".
class LinkBanner : public QFrame {
    Q_OBJECT
public:
    LinkBanner(LinkSupervisor* supervisor, QWidget* parent = nullptr);

    QString text() const;
    QPushButton* reconnectButton() const { return _button; }

private slots:
    void _update();

private:
    QPointer<LinkSupervisor> _supervisor;
    QLabel* _text;
    QPushButton* _button;
};

} // namespace mirel
