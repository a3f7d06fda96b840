#pragma once

#include <QApplication>

#include <new>

namespace mirel {

// The application object: English (US) number and date formats everywhere,
// and an exception guard around event delivery, since an exception escaping
// an event handler would otherwise take the process down without a word.
class MirelApplication : public QApplication {
    Q_OBJECT
public:
    MirelApplication(int& argc, char** argv);

    // Delivers the event; an escaping exception becomes a Fatal Error record
    // (which ends the application) and the event counts as not handled.
    bool notify(QObject* receiver, QEvent* event) override;

protected:
    virtual void outOfMemory(const std::bad_alloc& exception);
};

} // namespace mirel
