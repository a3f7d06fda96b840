#pragma once

// Answers the modal dialogs the code under test opens (message boxes, input
// dialogs), as a user would: each dialog that appears gets the next answer
// in line. Every dialog is recorded (class, title, text); one that appears
// when no answer is left is rejected, so a test never hangs on it.

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <functional>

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
