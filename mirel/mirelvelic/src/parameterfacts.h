#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>

namespace mirel {

// What the model description says about a parameter beyond its type: the
// unit of its values (the text in square brackets at the end of its
// description, "mA" for "Laser current [mA]") and the limits the unit keeps
// its value within (attributes "min" and "max").
struct ParameterFacts {
    QString unit;
    std::optional<double> minimum;
    std::optional<double> maximum;
};

// The facts of every parameter of the model description `xml`, by full name
// ("laser:i-set"). Parameters without any fact are left out; a description
// the reader cannot follow gives what it read so far.
QHash<QString, ParameterFacts> readParameterFacts(const QByteArray& xml);

} // namespace mirel
