#pragma once

#include "trendhistory.h"

#include <velicparameter.h>

#include <QColor>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariant>

class QIODevice;

namespace mirel {

class AbstractSystem;

// A parameter the trend can show: readable, numeric or boolean.
struct TrendCatalogEntry {
    QString path;
    QString description;
    QString unit;
    bool boolean = false;
};

// The descriptions of a model description's parameters by full name.
QHash<QString, QString> trendModelDescriptions(const QByteArray& model_xml);
// The unit a description names in its last brackets ("Laser current [mA]").
QString trendUnitFromDescription(const QString& description);
// The numeric and boolean parameters below `system` that the current user
// level may read, sorted by path; descriptions (and the units in them) from
// trendModelDescriptions().
QList<TrendCatalogEntry> trendCatalog(QObject* system, const QHash<QString, QString>& descriptions);
// A colour that belongs to `path` in every run (a hash of the name, not the
// order parameters were added in).
QColor trendColourOf(const QString& path);

// One parameter on the trend: its history, fed from the parameter's value
// signals through the shared subscription.
class TrendSeries : public QObject {
    Q_OBJECT
public:
    TrendSeries(VelicParameter* parameter, const TrendCatalogEntry& entry, QObject* parent = nullptr);
    ~TrendSeries() override;

    const QString& path() const { return _entry.path; }
    const QString& unit() const { return _entry.unit; }
    const QString& description() const { return _entry.description; }
    bool isBoolean() const { return _entry.boolean; }
    QColor colour() const { return _colour; }
    TrendHistory& history() { return _history; }
    const TrendHistory& history() const { return _history; }
    VelicParameter* parameter() const { return _parameter.data(); }
    // The value as the legend and the export show it ("true", "21.5").
    QString formatValue(double value) const;

    // Time stamps of values that come without one are taken from here
    // (tests inject a clock).
    static qint64 nowMs();

public slots:
    void _parameterValueChanged(QVariant value, QDateTime timestamp, mirel::VelicRequestError error,
                                mirel::VelicParameterRequestType request_type);
    void breakLine();

signals:
    void appended();

private:
    QPointer<VelicParameter> _parameter;
    TrendCatalogEntry _entry;
    QColor _colour;
    TrendHistory _history;
};

// The parameters on the trend. Each is subscribed through the device layer
// under ("trend", this series) so that a page monitoring the same parameter
// shares the one subscription, and removing it from the trend leaves the
// page's subscription alone. A dropped link breaks every line.
class TrendModel : public QObject {
    Q_OBJECT
public:
    static constexpr uint kDefaultIntervalMs = 100;

    explicit TrendModel(QObject* system, QObject* parent = nullptr);

    // Loads the descriptions and units the catalog shows.
    void setModelDescription(const QByteArray& model_xml) { _descriptions = trendModelDescriptions(model_xml); }
    QList<TrendCatalogEntry> catalog() const;

    // Null (and a Warning record) for a path that is not a readable numeric or
    // boolean parameter; the existing series when it is already shown.
    TrendSeries* add(const QString& path);
    bool remove(const QString& path);
    TrendSeries* series(const QString& path) const;
    QList<TrendSeries*> allSeries() const { return _series; }
    uint intervalMs() const { return _interval_ms; }
    void setIntervalMs(uint ms) { _interval_ms = ms; }

    // "time,path,value" with one line per sample of [from_ms, to_ms] in time
    // order: time ISO 8601 UTC with milliseconds, "gap" where a line breaks.
    bool exportCsv(QIODevice* device, qint64 from_ms, qint64 to_ms) const;

signals:
    void seriesAdded(mirel::TrendSeries* series);
    void seriesRemoved(const QString& path);

private slots:
    void _connectionToggled(bool connected);

private:
    QPointer<QObject> _system;
    QHash<QString, QString> _descriptions;
    QList<TrendSeries*> _series;
    uint _interval_ms = kDefaultIntervalMs;
};

} // namespace mirel
