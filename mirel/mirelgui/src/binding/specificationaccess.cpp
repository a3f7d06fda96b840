/*
 * Reads a bound widget's connection specifications and pushes a failed state into its state slots,
 * all through Qt's meta-object system rather than typed calls. fetchSpecs fills a ConnectionSpecs
 * list through the widget's invokable ConSpecs method, and specificationsOf then filters that list
 * by type. pushFailedState walks a list of connect-style signatures and invokes each matching slot
 * directly.
 */
#include "specificationaccess.h"

#include <mirelmain/logmessage.h>

#include <velictypes.h>

#include <QMetaMethod>
#include <QMetaObject>

namespace mirel {

// checkConnectArgs accepts a slot whose arguments are a prefix of this signature's, so a slot with
// no arguments also passes.
const char* const kParameterStateProbe = "dummySigName(MirelObjectParameterStates::State)";

bool hasMethod(const QObject* object, const char* signature) {
    return object->metaObject()->indexOfMethod(QMetaObject::normalizedSignature(signature).constData()) >= 0;
}

bool fetchSpecs(QObject* widget, ConnectionSpecs* specs) {
    if (!QMetaObject::invokeMethod(widget, "ConSpecs", Qt::DirectConnection,
                                   Q_RETURN_ARG(mirel::ConnectionSpecs, *specs))) {
        LogMessage(LogMessage::Error)
            .setTitle(QStringLiteral("invokeMethod 'ConSpecs' on '%1' failed").arg(widget->objectName()))
            .dispatch();
        return false;
    }
    return true;
}

QList<ConnectionSpecification*> specificationsOf(const ConnectionSpecs& specs, ConnectionSpecification::Type type) {
    QList<ConnectionSpecification*> found;
    for (const QSharedPointer<ConnectionSpecification>& spec : specs) {
        // Null entries are skipped; the returned pointers stay owned by specs, so they are valid
        // only while specs lives.
        if (spec && spec->type == type)
            found.append(spec.data());
    }
    return found;
}

void pushFailedState(QObject* widget, const QStringList& signatures) {
    for (const QString& signature : signatures) {
        const QByteArray member = signature.toLatin1();
        // Only entries with a leading '1', the code Qt's SLOT macro adds, are slots; the marker is
        // stripped before normalizing.
        if (!member.startsWith('1'))
            continue;
        const QByteArray slot = QMetaObject::normalizedSignature(member.constData() + 1);
        if (!QMetaObject::checkConnectArgs(kParameterStateProbe, slot.constData()))
            continue;
        const int index = widget->metaObject()->indexOfMethod(slot.constData());
        if (index < 0)
            continue;
        const QMetaMethod method = widget->metaObject()->method(index);
        // A slot without parameters is called bare; otherwise the argument type is chosen from the
        // signature text, with NO_SYSTEM as the state.
        if (method.parameterCount() == 0)
            method.invoke(widget, Qt::DirectConnection);
        else if (slot.contains("MirelObjectCommandStates"))
            method.invoke(widget, Qt::DirectConnection,
                          Q_ARG(MirelObjectCommandStates::State, MirelObjectCommandStates::NO_SYSTEM));
        else
            method.invoke(widget, Qt::DirectConnection,
                          Q_ARG(MirelObjectParameterStates::State, MirelObjectParameterStates::NO_SYSTEM));
    }
}

} // namespace mirel
