/*
 * Builds the list of plottable parameters, with descriptions and units read from the model XML,
 * and keeps one TrendSeries per plotted path. Each series subscribes to its parameter under the
 * "trend" identifier and appends readings or gaps to its own TrendHistory. TrendModel adds and
 * removes series, breaks every line when the system reports a disconnect, and exports a time range
 * of all series as one CSV merged by timestamp.
 */
#include "trendmodel.h"

#include <mirelmain/logmessage.h>

#include <abstractsystem.h>
#include <velicparameter.h>

#include <QIODevice>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <queue>

namespace mirel {

namespace {

// The same identifier is used by TrendModel::add to subscribe and by ~TrendSeries to unsubscribe,
// so the two calls pair up.
const char* const kSubscriberIdentifier = "trend";

// Decided by the value type name alone; every other type is refused by add and left out of the
// catalog.
bool isTrendable(const VelicParameter* parameter) {
    const QByteArray type = parameter->valueTypeName();
    return type == "bool" || type == "int" || type == "double";
}

// UTC in ISO 8601 with milliseconds and a trailing Z.
QString isoUtc(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

// Shortest text that reads back as the stored float.
QString floatText(double value) {
    char buffer[32];
    // std::to_chars of a float without a format gives the shortest digits that parse back to that
    // float; 32 bytes is more than any float needs.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, float(value));
    return QString::fromLatin1(buffer, int(result.ptr - buffer));
}

// A field with a comma, quote or newline is wrapped in quotes with inner quotes doubled, e.g. a"b
// becomes "a""b"; any other text passes unchanged.
QString csvField(const QString& text) {
    if (!text.contains(QLatin1Char(',')) && !text.contains(QLatin1Char('"')) && !text.contains(QLatin1Char('\n')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

TrendCatalogEntry catalogEntryOf(const VelicParameter* parameter, const QHash<QString, QString>& descriptions) {
    TrendCatalogEntry entry;
    entry.path = parameter->fullName();
    entry.boolean = parameter->valueTypeName() == "bool";
    entry.description = descriptions.value(entry.path);
    entry.unit = trendUnitFromDescription(entry.description);
    // Used only when the description gives no bracketed unit and the parameter is not boolean.
    if (entry.unit.isEmpty() && !entry.boolean && entry.path.contains(QLatin1String("Temperature")))
        entry.unit = QStringLiteral("°C"); // the virtual temperatures are scaled to degrees
    return entry;
}

} // namespace

// Maps parameter path to description. A param inside an xtypedef is stored as a member of that
// type; a top-level param whose type is such a typedef expands to one "name:member" entry per
// member. Example: top param Pump of type Motor with member Speed gives the key "Pump:Speed". Only
// the outermost xtypedef is tracked, and typedef_depth makes only its own end element close it.
QHash<QString, QString> trendModelDescriptions(const QByteArray& model_xml) {
    struct Param {
        QString name, type, description;
    };
    QHash<QString, QHash<QString, QString>> typedefs; // type -> member -> description
    QList<Param> top;
    QString current_typedef;
    int typedef_depth = 0, depth = 0;
    Param* open = nullptr;
    // A single scratch slot, so a param opened inside another param replaces the outer one.
    Param scratch;
    QXmlStreamReader xml(model_xml);
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            ++depth;
            const QStringRef name = xml.name();
            if (name == QLatin1String("xtypedef") && current_typedef.isEmpty()) {
                current_typedef = xml.attributes().value(QLatin1String("name")).toString();
                typedef_depth = depth;
            } else if (name == QLatin1String("param")) {
                scratch = Param{xml.attributes().value(QLatin1String("name")).toString(),
                                xml.attributes().value(QLatin1String("type")).toString(), QString()};
                open = &scratch;
            } else if (name == QLatin1String("description")) {
                const QString text = xml.readElementText().simplified();
                --depth; // readElementText consumed the end
                if (open)
                    open->description = text;
            } else if (name == QLatin1String("cmd")) {
                // From a cmd start on, descriptions attach to no param until the next param
                // starts, and a param still open at that point is not stored.
                open = nullptr;
            }
        } else if (token == QXmlStreamReader::EndElement) {
            const QStringRef name = xml.name();
            if (name == QLatin1String("param") && open) {
                if (!current_typedef.isEmpty())
                    typedefs[current_typedef].insert(open->name, open->description);
                else
                    top.append(*open);
                open = nullptr;
            } else if (name == QLatin1String("xtypedef") && depth == typedef_depth) {
                current_typedef.clear();
            }
            --depth;
        }
    }
    QHash<QString, QString> descriptions;
    for (const Param& p : top) {
        const auto members = typedefs.constFind(p.type);
        if (members == typedefs.constEnd()) {
            descriptions.insert(p.name, p.description);
            continue;
        }
        // Only the members are entered, so the top-level param's own description is dropped when
        // its type is a typedef.
        for (auto it = members->constBegin(); it != members->constEnd(); ++it)
            descriptions.insert(p.name + QLatin1Char(':') + it.key(), it.value());
    }
    return descriptions;
}

QString trendUnitFromDescription(const QString& description) {
    // Matches the last bracketed text, the one with no '[' after it: "Speed [rpm] max" gives
    // "rpm", and "a [x] b [y]" gives "y".
    static const QRegularExpression brackets(QStringLiteral("\\[([^\\]]*)\\][^\\[]*$"));
    const QRegularExpressionMatch match = brackets.match(description);
    return match.hasMatch() ? match.captured(1).trimmed() : QString();
}

QList<TrendCatalogEntry> trendCatalog(QObject* system, const QHash<QString, QString>& descriptions) {
    QList<TrendCatalogEntry> entries;
    if (!system)
        return entries;
    for (VelicParameter* parameter : system->findChildren<VelicParameter*>()) {
        // Locked parameters are left out of the catalog even though add accepts them.
        if (!isTrendable(parameter) || parameter->isLockedForCurrentUserLevel())
            continue;
        entries.append(catalogEntryOf(parameter, descriptions));
    }
    // Ordered by the path string so the catalog order does not depend on the object tree.
    std::sort(entries.begin(), entries.end(),
              [](const TrendCatalogEntry& a, const TrendCatalogEntry& b) { return a.path < b.path; });
    return entries;
}

QColor trendColourOf(const QString& path) {
    // Distinct on a white canvas; the order mixes neighbouring hues.
    static const QRgb palette[] = {0x1f77b4, 0xd62728, 0x2ca02c, 0xff7f0e, 0x9467bd, 0x8c564b,
                                   0xe377c2, 0x17becf, 0xbcbd22, 0x393b79, 0x637939, 0x843c39,
                                   0x7b4173, 0x3182bd, 0xe6550d, 0x31a354};
    // A deterministic hash keeps a path's colour across runs; the index is the hash modulo the 16
    // palette entries, so two paths can share a colour.
    quint32 hash = 2166136261u; // FNV-1a: the same in every run
    for (const char c : path.toUtf8()) {
        hash ^= quint8(c);
        hash *= 16777619u;
    }
    return QColor(palette[hash % (sizeof palette / sizeof palette[0])]);
}

TrendSeries::TrendSeries(VelicParameter* parameter, const TrendCatalogEntry& entry, QObject* parent)
    : QObject(parent), _parameter(parameter), _entry(entry), _colour(trendColourOf(entry.path)) {
    // QOverload picks the four-argument valueChanged signal that matches the slot.
    connect(parameter,
            QOverload<QVariant, QDateTime, VelicRequestError, VelicParameterRequestType>::of(
                &VelicParameter::valueChanged),
            this, &TrendSeries::_parameterValueChanged);
}

TrendSeries::~TrendSeries() {
    // Only this series' own entry: a page may monitor the same parameter.
    if (_parameter)
        _parameter->unsubscribe(this, kSubscriberIdentifier);
}

qint64 TrendSeries::nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

QString TrendSeries::formatValue(double value) const {
    if (std::isnan(value))
        return QString();
    if (_entry.boolean)
        return value != 0 ? QStringLiteral("true") : QStringLiteral("false");
    return floatText(value);
}

void TrendSeries::_parameterValueChanged(QVariant value, QDateTime timestamp, VelicRequestError error,
                                         VelicParameterRequestType request_type) {
    // The set value is not what the unit measures, and a write's warning
    // carries no value.
    if (request_type == VelicParameterRequestType::PARAM_GSV || request_type == VelicParameterRequestType::PARAM_SET)
        return;
    // A reading without a valid timestamp is stamped with the current time.
    const qint64 time = timestamp.isValid() ? timestamp.toMSecsSinceEpoch() : nowMs();
    // An error or an invalid value becomes a gap. A warning that carries a value is neither
    // plotted nor a break.
    if (error.isError() || !value.isValid()) {
        _history.appendGap(time);
    } else if (!error.isWarning()) {
        bool ok = false;
        // Booleans plot as 1 or 0; any other value that does not convert to double is dropped.
        const double v = _entry.boolean ? (value.toBool() ? 1.0 : 0.0) : value.toDouble(&ok);
        if (_entry.boolean || ok)
            _history.append(time, v);
    }
    // Emitted even when nothing was stored, so listeners must not assume the history changed.
    emit appended();
}

void TrendSeries::breakLine() {
    _history.appendGap(nowMs());
    emit appended();
}

TrendModel::TrendModel(QObject* system, QObject* parent) : QObject(parent), _system(system) {
    // Only an AbstractSystem is watched for disconnects; any other object gives a model whose
    // lines are never broken.
    if (auto* abstract = qobject_cast<AbstractSystem*>(system))
        connect(abstract, &AbstractSystem::connectedToggled, this, &TrendModel::_connectionToggled);
}

QList<TrendCatalogEntry> TrendModel::catalog() const { return trendCatalog(_system, _descriptions); }

// Linear search; paths are unique in _series because add returns any existing series.
TrendSeries* TrendModel::series(const QString& path) const {
    for (TrendSeries* s : _series) {
        if (s->path() == path)
            return s;
    }
    return nullptr;
}

TrendSeries* TrendModel::add(const QString& path) {
    // Adding a path twice returns the first series and does not subscribe again.
    if (TrendSeries* existing = series(path))
        return existing;
    auto* system = qobject_cast<AbstractSystem*>(_system.data());
    auto* parameter = system ? qobject_cast<VelicParameter*>(system->findObject(path)) : nullptr;
    if (!parameter || !isTrendable(parameter)) {
        LogMessage(LogMessage::Warning)
            .setTitle(QStringLiteral("Cannot show '%1' on the trend").arg(path))
            .setMessage(parameter ? QStringLiteral("Only numeric and boolean parameters can be plotted")
                                  : QStringLiteral("No such parameter in the device model"))
            .dispatch();
        return nullptr;
    }
    // Also a parameter locked at the moment: its line fills once it is readable.
    auto* s = new TrendSeries(parameter, catalogEntryOf(parameter, _descriptions), this);
    _series.append(s);
    // Subscribes with the model's current interval.
    parameter->subscribe(s, kSubscriberIdentifier, _interval_ms);
    emit seriesAdded(s);
    return s;
}

bool TrendModel::remove(const QString& path) {
    TrendSeries* s = series(path);
    if (!s)
        return false;
    _series.removeOne(s);
    // Deleting runs ~TrendSeries, which unsubscribes, before listeners hear seriesRemoved.
    delete s;
    emit seriesRemoved(path);
    return true;
}

void TrendModel::_connectionToggled(bool connected) {
    // Only a disconnect breaks the lines; a reconnect simply resumes them with the next reading.
    if (connected)
        return;
    for (TrendSeries* s : _series)
        s->breakLine();
}

bool TrendModel::exportCsv(QIODevice* device, qint64 from_ms, qint64 to_ms) const {
    if (!device || !device->isWritable())
        return false;
    struct Cursor {
        const TrendSeries* series;
        std::size_t next, end;
    };
    // Merge the series by time; equal times keep the order of the series.
    auto later = [](const std::pair<qint64, int>& a, const std::pair<qint64, int>& b) { return a > b; };
    std::priority_queue<std::pair<qint64, int>, std::vector<std::pair<qint64, int>>, decltype(later)> heap(later);
    std::vector<Cursor> cursors;
    for (const TrendSeries* s : _series) {
        // The range is inclusive at both ends, as in sampleRange.
        const auto range = s->history().sampleRange(from_ms, to_ms);
        cursors.push_back(Cursor{s, range.first, range.second});
        if (range.first < range.second)
            heap.push({s->history().sampleTime(range.first), int(cursors.size() - 1)});
    }
    QByteArray out("time,path,value\n");
    while (!heap.empty()) {
        const int i = heap.top().second;
        heap.pop();
        Cursor& c = cursors[std::size_t(i)];
        const TrendHistory& h = c.series->history();
        const double v = h.sampleValue(c.next);
        // One row per sample: time, path, and the value as formatted by the series, or the word
        // "gap" for a break.
        out += isoUtc(h.sampleTime(c.next)).toLatin1() + ',' + csvField(c.series->path()).toUtf8() + ',' +
               (std::isnan(v) ? QByteArray("gap") : c.series->formatValue(v).toLatin1()) + '\n';
        if (++c.next < c.end)
            heap.push({h.sampleTime(c.next), i});
        // Written out in chunks of about 1 MiB; a short write ends the export with false and
        // leaves what was already written on the device.
        if (out.size() > (1 << 20)) {
            if (device->write(out) != out.size())
                return false;
            out.clear();
        }
    }
    // With no samples in the range only the header line is written.
    return device->write(out) == out.size();
}

} // namespace mirel
