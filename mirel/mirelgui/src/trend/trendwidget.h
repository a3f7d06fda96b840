#pragma once

#include <QPointer>
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace mirel {

class AlarmMonitor;
class TrendModel;
class TrendPlot;
class VelicParameter;

// The "Trend" dock's content: the searchable list of the model's numeric and
// boolean parameters (path, description, unit, alarm limits; the check box
// puts one on the plot), the plot with its span, pause and export, and the
// legend with each shown parameter's current value and unit.
class TrendWidget : public QWidget {
    Q_OBJECT
public:
    // `alarms` may be null (no limit columns then).
    TrendWidget(QObject* system, AlarmMonitor* alarms, QWidget* parent = nullptr);

    TrendModel* model() const { return _model; }
    TrendPlot* plot() const { return _plot; }
    QTreeWidget* catalog() const { return _catalog; }
    QTreeWidget* legend() const { return _legend; }
    // Spans offered, in ms.
    static QList<qint64> spans();
    // "Add to trend" for each of a bound widget's parameters (numeric and
    // boolean ones enabled), as its context menu at `global_pos`; false
    // when there is nothing to offer.
    static bool offerAddToTrend(TrendWidget* trend, const QList<VelicParameter*>& parameters,
                                const QPoint& global_pos);

    // Writes the shown span; false (and an Error record) when the file
    // cannot be written.
    bool exportCsv(const QString& file_name);
    bool exportPng(const QString& file_name);

public slots:
    // Puts `path` on the plot and shows the dock.
    bool addToTrend(const QString& path);
    void reloadCatalog();
    void updateLegend();
    // The catalog's check boxes follow what the plot shows.
    void syncChecks();

protected:
    void showEvent(QShowEvent* event) override;

private slots:
    void _catalogItemChanged(QTreeWidgetItem* item, int column);
    void _filterChanged(const QString& text);
    void _exportCsvClicked();
    void _exportPngClicked();

private:

    TrendModel* _model;
    QPointer<AlarmMonitor> _alarms;
    TrendPlot* _plot;
    QLineEdit* _filter;
    QTreeWidget* _catalog;
    QTreeWidget* _legend;
    QComboBox* _span;
    QPushButton* _pause;
    QLabel* _readout;
    bool _loading = false;
};

} // namespace mirel
