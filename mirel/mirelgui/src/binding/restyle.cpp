/*
 * Re-polishes a widget with its current style, then sends it a StyleChange event so that it
 * measures its contents again.
 */
#include "restyle.h"

#include <QCoreApplication>
#include <QEvent>
#include <QStyle>
#include <QWidget>

namespace mirel {

void restyle(QWidget* widget) {
    widget->style()->unpolish(widget);
    widget->style()->polish(widget);
    QEvent changed(QEvent::StyleChange);
    QCoreApplication::sendEvent(widget, &changed);
}

} // namespace mirel
