/*
 * A modal wait dialog the user cannot dismiss: every key press is swallowed, reject() does nothing
 * and close requests open a warning box instead, so only accept() ends it.
 */
#include "lockdialog.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QVBoxLayout>

namespace mirel {

LockDialog::LockDialog(const QString& text, QWidget* parent) : QDialog(parent), _label(new QLabel(text, this)) {
    setWindowTitle(QStringLiteral("Please wait"));
    setObjectName(QStringLiteral("LockDialog"));
    _label->setAlignment(Qt::AlignCenter);
    _label->setWordWrap(true);
    _label->setMinimumWidth(260);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->addWidget(_label);
    setModal(true);
}

QString LockDialog::text() const { return _label->text(); }
void LockDialog::setText(const QString& text) { _label->setText(text); }

void LockDialog::accept() {
    if (_warning)
        _warning->close();
    QDialog::accept();
}

void LockDialog::closeEvent(QCloseEvent* event) {
    // Ignoring the event keeps the dialog open. While a warning box is open, another request adds
    // no second box; once that box is closed, WA_DeleteOnClose deletes it, the QPointer turns null
    // and the next request opens a new one.
    event->ignore();
    if (_warning)
        return;
    _warning = new QMessageBox(QMessageBox::Warning, QStringLiteral("Please wait"),
                               QStringLiteral("Please wait until the process has finished"), QMessageBox::Ok, this);
    _warning->setAttribute(Qt::WA_DeleteOnClose);
    _warning->open();
}

void LockDialog::keyPressEvent(QKeyEvent* event) { event->ignore(); }

} // namespace mirel
