/*
 * Gives the model's container nodes their Qt mirror and otherwise keeps them passive: a node
 * handles no request completions and ignores system state changes. _buildObjectSubtree() reads the
 * SDK's child list and creates one Qt object per parameter, command or subsystem child. The
 * parameter class is picked from the SDK parameter type, and compound parameters become complex
 * parameter nodes. Once every child of a level exists, it recurses into the subsystem nodes it
 * created.
 */
#include "velicnode.h"

#include "actualvelicparameter.h"
#include "veliccommand.h"
#include "veliccomplexparameternode.h"
#include "velicreport.h"
#include "velictypedparameters.h"

#include <velic.h>

#include <QList>

namespace mirel {

VelicNode::VelicNode(QObject* parent, d_object* handle, const QString& name) : VelicObject(parent, handle, name) {}

QString VelicNode::typeName() const { return QStringLiteral("Node"); }

void VelicNode::_handleCallbackRequest(d_req*, d_object* object, VelicRequestError*, VelicRequestType*) {
    // A completion for a different handle is only an assertion failure. A matching one is fatal,
    // because a plain node never issues requests.
    if (object != _velic_object) {
        MIREL_VELIC_ASSERT_FAILED("!\"velic_object != _velic_object\"");
        return;
    }
    MIREL_VELIC_FATAL(QStringLiteral("dont know how to handle a __handleCallbackRequest for a VelicNode '%1'")
                          .arg(fullName()));
}

void VelicNode::systemStateChanged(int) {}

namespace {

VelicObject* createParameter(VelicNode* parent, d_object* child, const QString& name) {
    switch (d_param_type(child)) {
    case D_BOOL: return new VelicBoolParameter(parent, child, name);
    case D_INT: return new VelicIntParameter(parent, child, name);
    case D_REAL: return new VelicRealParameter(parent, child, name);
    case D_STRING: return new VelicStringParameter(parent, child, name);
    case D_BINARY: return new VelicBinaryParameter(parent, child, name);
    case D_ATOMIC: return new VelicAtomicParameter(parent, child, name);
    case D_COMPOUND: return new VelicComplexParameterNode(parent, child, name);
    default:
        MIREL_VELIC_FATAL(QStringLiteral("Bad Paramtype %1").arg(d_param_type(child)));
        return nullptr;
    }
}

} // namespace

void VelicNode::_buildObjectSubtree() {
    if (!_velic_object)
        return;
    QList<VelicObject*> created;
    for (d_object* child = d_first_child(_velic_object); child; child = d_next_child(child)) {
        char buffer[1024];
        d_object_name(child, buffer, sizeof buffer, nullptr);
        QString name = QString::fromLatin1(buffer);
        // Only the part after the last ':' is kept, so "laser:en" becomes "en". A name without ':'
        // stays whole, since lastIndexOf() gives -1 and mid(0) keeps everything.
        name = name.mid(name.lastIndexOf(QLatin1Char(':')) + 1);
        const int kind = d_object_type(child);
        // An unknown kind or a nested system stops the whole walk. Objects already created for
        // earlier siblings stay in place.
        if (kind == -1) {
            MIREL_VELIC_ASSERT_FAILED("!\"objtype == -1\"");
            return;
        }
        if (kind == D_SYSTEM) {
            MIREL_VELIC_ASSERT_FAILED("!\"objtype == D_SYSTEM\"");
            return;
        }
        VelicObject* object = nullptr;
        if (kind == D_PARAM)
            object = createParameter(this, child, name);
        else if (kind == D_COMMAND)
            object = new VelicCommand(this, child, name);
        else if (kind == D_SUBSYSTEM)
            object = new VelicNode(this, child, name);
        if (object)
            created.append(object);
    }
    // Descent starts only after all siblings exist, so each level is complete before any level
    // below it is built.
    for (VelicObject* object : created) {
        if (auto* node = qobject_cast<VelicNode*>(object))
            node->_buildObjectSubtree();
    }
}

} // namespace mirel
