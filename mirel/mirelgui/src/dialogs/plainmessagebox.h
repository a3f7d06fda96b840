#pragma once

#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>

namespace mirel {

// The width a window needs for its whole title in the title bar: the text
// in the title bar's font (taken bold, the widest usual one) and room for
// the icon and the window buttons.
inline int windowTitleWidth(const QWidget* window) {
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    font.setBold(true);
    return QFontMetrics(font).horizontalAdvance(window->windowTitle()) + 160;
}

// Makes `dialog` wide enough for its title. A message box sizes itself
// when shown, so it gets a spacer of that width across its grid.
inline void fitWindowTitle(QDialog* dialog) {
    const int width = windowTitleWidth(dialog);
    if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
        if (auto* grid = qobject_cast<QGridLayout*>(box->layout()))
            grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(), 0,
                          1, grid->columnCount());
        return;
    }
    dialog->setMinimumWidth(qMax(dialog->minimumWidth(), width));
}

// A modal message box whose text is shown as typed, never as markup: the
// text may quote what a unit sent (error texts, values, identities).
inline QMessageBox::StandardButton plainMessageBox(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                                   const QString& text,
                                                   QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                                   QMessageBox::StandardButton default_button = QMessageBox::NoButton) {
    QMessageBox box(icon, title, text, buttons, parent);
    box.setTextFormat(Qt::PlainText);
    fitWindowTitle(&box);
    if (default_button != QMessageBox::NoButton)
        box.setDefaultButton(default_button);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

} // namespace mirel
