#pragma once

// Handling the modal dialogs and message boxes that code under test opens
// with exec(): a timer finds the dialog once it is the active modal widget
// and hands it to the test, which answers it.

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QInputDialog>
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

// Answers every modal dialog the code under test opens, in order, as a user
// would: each gets the next answer in line (message boxes, input dialogs,
// file dialogs). Every dialog is recorded (class, title, text); one that
// opens when no answer is left is rejected and counted, so a test that
// expects no dialog fails at once instead of waiting on it.
class ModalAnswerer : public QObject {
public:
    using Answer = std::function<void(QDialog*)>;

    struct Seen {
        QString className;
        QString title;
        QString text; // a message box's text or an input dialog's label
    };

    ModalAnswerer() {
        connect(&_timer, &QTimer::timeout, this, &ModalAnswerer::poll);
        _timer.start(10);
    }

    // Presses the message box button with this role (Ok, Yes, No, ...).
    static Answer press(QMessageBox::StandardButton button) {
        return [button](QDialog* dialog) {
            auto* box = qobject_cast<QMessageBox*>(dialog);
            if (box && box->button(button))
                box->button(button)->click();
            else
                dialog->reject();
        };
    }
    // Types `text` into an input dialog and accepts it.
    static Answer type(const QString& text) {
        return [text](QDialog* dialog) {
            if (auto* input = qobject_cast<QInputDialog*>(dialog))
                input->setTextValue(text);
            dialog->accept();
        };
    }
    static Answer cancel() {
        return [](QDialog* dialog) { dialog->reject(); };
    }

    ModalAnswerer& then(const Answer& answer) {
        _answers.append(answer);
        return *this;
    }

    QList<Seen> seen;
    int unexpected = 0;

    QStringList titles() const {
        QStringList list;
        for (const Seen& s : seen)
            list.append(s.title);
        return list;
    }
    QStringList texts() const {
        QStringList list;
        for (const Seen& s : seen)
            list.append(s.text);
        return list;
    }

private:
    void poll() {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            _last = nullptr; // the same dialog may be opened again
            return;
        }
        if (dialog == _last || !dialog->isVisible())
            return;
        _last = dialog;
        Seen s{QString::fromLatin1(dialog->metaObject()->className()), dialog->windowTitle(), QString()};
        if (auto* box = qobject_cast<QMessageBox*>(dialog))
            s.text = box->text();
        else if (auto* input = qobject_cast<QInputDialog*>(dialog))
            s.text = input->labelText();
        seen.append(s);
        if (_answers.isEmpty()) {
            ++unexpected;
            dialog->reject();
            return;
        }
        _answers.takeFirst()(dialog);
    }

    QTimer _timer;
    QList<Answer> _answers;
    QPointer<QDialog> _last;
};
