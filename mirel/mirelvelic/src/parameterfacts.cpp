/*
 * Reads a model description as an XML token stream, in one pass. It collects each top-level param
 * together with the params declared inside each xtypedef. From each it takes the "min" and "max"
 * attributes and the unit from its direct description child. A second step joins each top-level
 * param with the members of the type it names. Element depth is tracked by hand, so that the
 * current param and type end at their own end tags.
 */
#include "parameterfacts.h"

#include <QList>
#include <QRegularExpression>
#include <QXmlStreamReader>

namespace mirel {

namespace {

struct Entry {
    QString name;
    QString type;
    ParameterFacts facts;
};

// A missing attribute and one that is not a number, such as min="abc", both give no limit.
std::optional<double> number(const QXmlStreamAttributes& attributes, const QString& name) {
    if (!attributes.hasAttribute(name))
        return std::nullopt;
    bool ok = false;
    const double value = attributes.value(name).toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

// Only a bracketed text that ends the description counts. "Power [dBm] " gives "dBm", while "[dBm]
// power" and "Power []" give an empty unit.
QString unitOf(const QString& description) {
    static const QRegularExpression unit(QStringLiteral("\\[([^\\[\\]]+)\\]\\s*$"));
    const QRegularExpressionMatch match = unit.match(description);
    return match.hasMatch() ? match.captured(1).trimmed() : QString();
}

// The optionals are tested for presence, not for value, so min="0" still counts as a fact.
bool hasFacts(const ParameterFacts& facts) { return !facts.unit.isEmpty() || facts.minimum || facts.maximum; }

} // namespace

QHash<QString, ParameterFacts> readParameterFacts(const QByteArray& xml) {
    // Declared types with their members, and the parameters outside any type.
    QHash<QString, QList<Entry>> types;
    QList<Entry> parameters;
    QXmlStreamReader reader(xml);
    QString type;       // the xtypedef being read, if any
    Entry* current = nullptr; // the param being read
    int depth = 0, type_depth = -1, param_depth = -1;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            const QStringRef name = reader.name();
            const QXmlStreamAttributes attributes = reader.attributes();
            if (name == QLatin1String("xtypedef")) {
                type = attributes.value(QStringLiteral("name")).toString();
                type_depth = depth;
            } else if (name == QLatin1String("param") && param_depth < 0) {
                Entry entry{attributes.value(QStringLiteral("name")).toString(),
                            attributes.value(QStringLiteral("type")).toString(),
                            {QString(), number(attributes, QStringLiteral("min")),
                             number(attributes, QStringLiteral("max"))}};
                // A param read while an xtypedef is open becomes a member of that type and is not
                // a parameter of its own.
                QList<Entry>& list = type_depth > 0 ? types[type] : parameters;
                list.append(entry);
                current = &list.last();
                param_depth = depth;
            } else if (name == QLatin1String("description") && current && depth == param_depth + 1) {
                current->facts.unit = unitOf(reader.readElementText());
                --depth; // readElementText consumed the end element
            }
        } else if (token == QXmlStreamReader::EndElement) {
            // This check comes before the decrement because depth still holds the level of the
            // element that is closing.
            if (depth == param_depth) {
                param_depth = -1;
                current = nullptr;
            }
            if (depth == type_depth) {
                type_depth = -1;
                type.clear();
            }
            --depth;
        }
    }
    QHash<QString, ParameterFacts> facts;
    // A parameter whose name is repeated replaces the earlier entry, since insert overwrites. A
    // type that is empty or unknown contributes no members. For parameter "laser" of a type with
    // member "i-set", the key is "laser:i-set".
    for (const Entry& parameter : parameters) {
        if (hasFacts(parameter.facts))
            facts.insert(parameter.name, parameter.facts);
        for (const Entry& member : types.value(parameter.type)) {
            if (hasFacts(member.facts))
                facts.insert(parameter.name + QLatin1Char(':') + member.name, member.facts);
        }
    }
    return facts;
}

} // namespace mirel
