/*
 * Gives a plain widget the style sheet role TransparentWidget.
 */
#include "mireltransparentwidget.h"

#include <mirelmain/mirelsettings.h>

MirelTransparentWidget::MirelTransparentWidget(QWidget* parent) : QWidget(parent) {
    mirel::MirelSettings::setStyleSheetRole(this, QStringLiteral("TransparentWidget"));
}
