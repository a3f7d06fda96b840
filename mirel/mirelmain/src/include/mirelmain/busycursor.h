#pragma once

#include <QCursor>
#include <QGuiApplication>

namespace mirel {

// The wait cursor for the lifetime of a scope in which the GUI thread
// blocks on the unit (a synchronous request, a series of them), so that the
// user sees the program is busy, not frozen. Scopes nest.
class BusyCursor {
public:
    BusyCursor() { QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
    ~BusyCursor() { QGuiApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

} // namespace mirel
