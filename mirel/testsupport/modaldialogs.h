#pragma once

// Handling the modal dialogs and message boxes that code under test opens
// with exec(): a timer finds the dialog once it is the active modal widget
// and hands it to the test, which answers it.

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <functional>

// Calls `handle` with the next modal dialog of type T that is not `besides`,
// once it has opened (within 10 s).
template <class T> void whenModal(std::function<void(T*)> handle, QWidget* besides = nullptr) {
    auto* timer = new QTimer;
    QPointer<QWidget> skip(besides);
    QObject::connect(timer, &QTimer::timeout, [timer, skip, handle, ticks = 0]() mutable {
        auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
        const bool found = dialog && dialog != skip.data() && dialog->isVisible();
        if (!found && ++ticks < 1000)
            return;
        timer->stop();
        timer->deleteLater();
        if (found)
            handle(dialog);
    });
    timer->start(10);
}

// Answers the next message box with `button` and records its title and text
// into `shown`.
inline void answerNextBox(QStringList* shown, QMessageBox::StandardButton button = QMessageBox::NoButton) {
    whenModal<QMessageBox>([shown, button](QMessageBox* box) {
        *shown << box->windowTitle() << box->text();
        QAbstractButton* answer = button == QMessageBox::NoButton ? nullptr : box->button(button);
        if (answer)
            answer->click();
        else
            box->close();
    });
}
