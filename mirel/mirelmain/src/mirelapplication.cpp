/*
 * Application object that fixes the default locale to en_US and wraps event delivery in notify, so
 * an exception thrown from any event handler becomes a FatalError log record instead of leaving
 * the event loop. Out-of-memory gets its own user-facing record; other exceptions are marked
 * internal and carry their demangled dynamic type.
 */
#include <mirelmain/mirelapplication.h>

#include <mirelmain/logmessage.h>

#include <QLocale>

#include <cxxabi.h>
#include <cstdlib>
#include <exception>
#include <typeinfo>

namespace mirel {

namespace {
// The readable name of the exception's dynamic type.
QString typeName(const std::exception& exception) {
    const char* mangled = typeid(exception).name();
    int status = 0;
    // On success __cxa_demangle returns a malloc'd buffer and sets status to 0; on failure the raw
    // mangled name is shown instead.
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    const QString name = QString::fromLatin1(status == 0 && demangled ? demangled : mangled);
    // free accepts the null returned on failure, so no branch is needed.
    std::free(demangled);
    return name;
}
} // namespace

MirelApplication::MirelApplication(int& argc, char** argv) : QApplication(argc, argv) {
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
}

bool MirelApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::bad_alloc& exception) {
        // bad_alloc derives from std::exception, so this handler must stay before the general one
        // or it would never be reached.
        outOfMemory(exception);
    } catch (const std::exception& exception) {
        LogMessage(LogMessage::FatalError)
            .setInternal(true)
            .setTitle(QStringLiteral("Caught an exception! What: '%1'").arg(QString::fromLocal8Bit(exception.what())))
            .setMessage(QStringLiteral("Instance: '%1'").arg(typeName(exception)))
            .dispatch();
    } catch (...) {
        LogMessage(LogMessage::FatalError)
            .setInternal(true)
            .setTitle(QStringLiteral("Caught an exception with unknown type!"))
            .dispatch();
    }
    // Reached only after an exception was caught: the event is reported as not handled.
    return false;
}

void MirelApplication::outOfMemory(const std::bad_alloc& exception) {
    // Not marked internal, since the title is meant for the user. The two-argument arg fills %1
    // with the type name and %2 with what(), so the text reads What first, then Instance.
    LogMessage(LogMessage::FatalError)
        .setTitle(QStringLiteral(
            "Out of memory! The application could not reserve enough memory and needs to close."))
        .setMessage(QStringLiteral("Internal Error Details:\nWhat: '%2'\nInstance: '%1'")
                        .arg(typeName(exception), QString::fromLocal8Bit(exception.what())))
        .dispatch();
}

} // namespace mirel
