#pragma once

#include <QList>
#include <QString>
#include <QVariant>

#include <functional>

class QObject;

namespace mirel {

class VelicParameter;
class VelicSystem;

// Set points against the unit's limits: a spin box's range narrows to what
// the model allows, and a write the unit clipped is told where the
// operator looks.
namespace SetPointLimits {

// Narrows the widget's range (if it offers one) to the model's limits of `path`.
void applyModelLimits(QObject* widget, const VelicSystem* system, const QString& path);

// True when the widget shows a notice for a clipped write.
bool showsClippedNotice(const QObject* widget);

// Calls `clipped` with the value the unit kept once a write it clipped has
// been read back. One watch per parameter, whatever the number of its
// widgets; it goes with the parameter.
void watchClipping(VelicParameter* parameter, std::function<void(VelicParameter*, const QVariant&)> clipped);

// A Warning record and a notice at each of `widgets` that shows one.
void reportClipped(VelicParameter* parameter, const QVariant& kept, const QString& unit,
                   const QList<QObject*>& widgets);

} // namespace SetPointLimits
} // namespace mirel
