/*
 * A frame that mirrors LinkSupervisor::bannerText in a label and hides itself whenever that text
 * is empty, with a button that triggers reconnectNow. The supervisor's changed signal drives each
 * refresh, and the constructor refreshes once so the starting visibility matches the current link
 * state.
 */
#include "linkbanner.h"

#include "linksupervisor.h"

#include <mirelmain/mirelsettings.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace mirel {

LinkBanner::LinkBanner(LinkSupervisor* supervisor, QWidget* parent)
    : QFrame(parent), _supervisor(supervisor), _text(new QLabel(this)),
      _button(new QPushButton(QStringLiteral("Reconnect now"), this)) {
    setObjectName(QStringLiteral("_LinkBanner"));
    MirelSettings::setStyleSheetRole(this, QStringLiteral("LinkBanner"));
    // Readable without the product's style sheet too.
    setAutoFillBackground(true);
    QPalette look = palette();
    look.setColor(QPalette::Window, QColor(255, 236, 179));
    look.setColor(QPalette::WindowText, QColor(60, 30, 0));
    setPalette(look);
    setFrameShape(QFrame::StyledPanel);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(10);
    _text->setObjectName(QStringLiteral("_LinkBannerText"));
    // Plain text format, so reason strings taken from device error texts are never interpreted as
    // rich text.
    _text->setTextFormat(Qt::PlainText);
    _text->setWordWrap(true);
    _text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(_text, 1);
    _button->setObjectName(QStringLiteral("_LinkBannerReconnectButton"));
    row->addWidget(_button, 0, Qt::AlignVCenter);
    // Without a supervisor nothing is connected, and the banner stays hidden because _update then
    // sees an empty text.
    if (supervisor) {
        connect(supervisor, &LinkSupervisor::changed, this, &LinkBanner::_update);
        connect(_button, &QPushButton::clicked, supervisor, &LinkSupervisor::reconnectNow);
    }
    _update();
}

QString LinkBanner::text() const { return _text->text(); }

void LinkBanner::_update() {
    // _supervisor is a QPointer, so once the supervisor is gone the text is empty and the banner
    // hides on the next update.
    const QString text = _supervisor ? _supervisor->bannerText() : QString();
    _text->setText(text);
    setVisible(!text.isEmpty());
}

} // namespace mirel
