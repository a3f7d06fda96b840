/*
 * Builds the trend page. On the left is a searchable catalog of plottable parameters with check
 * boxes, plus editable alarm limits when an AlarmMonitor is given. On the right are the span,
 * pause and export controls, the TrendPlot, a cursor readout and a legend of current values.
 * Checking a catalog row adds the series to the TrendModel and unchecking removes it. The model's
 * signals then rebuild the legend and resync the check boxes, and _loading makes
 * _catalogItemChanged ignore the item changes these updates cause. offerAddToTrend lets other
 * pages show a menu that calls addToTrend on this widget.
 */
#include "trendwidget.h"

#include <alarms/alarmmonitor.h>
#include "trendmodel.h"
#include "trendplot.h"

#include <mirelmain/logmessage.h>

#include <abstractsystem.h>
#include <velicparameter.h>

#include <QComboBox>
#include <QDockWidget>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSaveFile>
#include <QSplitter>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace mirel {

namespace {

// Column indices of the catalog tree; Low and High hold alarm limits.
enum CatalogColumn { PathColumn, DescriptionColumn, UnitColumn, LowColumn, HighColumn };

// Whole hours from one hour up, whole minutes below. Example: 5400000 gives "1 h" and 300000 gives
// "5 min".
QString spanText(qint64 ms) {
    return ms >= 3600000 ? QStringLiteral("%1 h").arg(ms / 3600000) : QStringLiteral("%1 min").arg(ms / 60000);
}

// A 12 px square of the series colour, used as the legend icon.
QIcon swatch(const QColor& colour) {
    QPixmap pixmap(12, 12);
    pixmap.fill(colour);
    return QIcon(pixmap);
}

// Twelve significant digits, or empty when the limit is unset.
QString limitText(const std::optional<double>& v) { return v ? QString::number(*v, 'g', 12) : QString(); }

} // namespace

// The span choices in ms: 1, 5 and 15 min, then 1, 6 and 24 h.
QList<qint64> TrendWidget::spans() {
    return {60000, 5 * 60000, 15 * 60000, 3600000, 6 * 3600000, 24 * 3600000};
}

TrendWidget::TrendWidget(QObject* system, AlarmMonitor* alarms, QWidget* parent)
    : QWidget(parent), _model(new TrendModel(system, this)), _alarms(alarms), _plot(new TrendPlot(_model, this)),
      _filter(new QLineEdit(this)), _catalog(new QTreeWidget(this)), _legend(new QTreeWidget(this)),
      _span(new QComboBox(this)), _pause(new QPushButton(QStringLiteral("Pause"), this)),
      _readout(new QLabel(this)) {
    setObjectName(QStringLiteral("TrendWidget"));
    // If the resource cannot be opened, setModelDescription is skipped and the model keeps no
    // descriptions.
    QFile model_file(QStringLiteral(":/device.xml"));
    if (model_file.open(QIODevice::ReadOnly))
        _model->setModelDescription(model_file.readAll());

    _filter->setPlaceholderText(QStringLiteral("Search parameters"));
    _filter->setClearButtonEnabled(true);
    _catalog->setObjectName(QStringLiteral("TrendCatalog"));
    _catalog->setRootIsDecorated(false);
    _catalog->setHeaderLabels({QStringLiteral("Path"), QStringLiteral("Description"), QStringLiteral("Unit"),
                               QStringLiteral("Low"), QStringLiteral("High")});
    // The limit columns are shown only when there is an alarm monitor to read and store them.
    _catalog->setColumnHidden(LowColumn, !alarms);
    _catalog->setColumnHidden(HighColumn, !alarms);
    _catalog->header()->setSectionResizeMode(QHeaderView::Interactive);
    _catalog->setColumnWidth(PathColumn, 190);
    _catalog->setColumnWidth(DescriptionColumn, 170);
    _catalog->setColumnWidth(UnitColumn, 45);
    _catalog->setColumnWidth(LowColumn, 50);
    _catalog->setColumnWidth(HighColumn, 50);
    // Lets the user edit cells, which is how limits are entered in the Low and High columns.
    _catalog->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);

    for (qint64 span : spans())
        _span->addItem(spanText(span), span);
    // This index and spans().at(2) must match, so the combo box and the plot start at the same 15
    // min span.
    _span->setCurrentIndex(2);
    _plot->setSpanMs(spans().at(2));
    _pause->setCheckable(true);
    auto* export_csv = new QPushButton(QStringLiteral("Export CSV"), this);
    auto* export_png = new QPushButton(QStringLiteral("Export PNG"), this);
    auto* remove = new QPushButton(QStringLiteral("Remove"), this);

    _legend->setObjectName(QStringLiteral("TrendLegend"));
    _legend->setRootIsDecorated(false);
    _legend->setHeaderLabels({QStringLiteral("Parameter"), QStringLiteral("Value"), QStringLiteral("Unit")});
    _legend->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    _legend->setMaximumHeight(120);
    _readout->setObjectName(QStringLiteral("TrendReadout"));
    _readout->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* left = new QWidget(this);
    auto* left_layout = new QVBoxLayout(left);
    left_layout->setContentsMargins(0, 0, 0, 0);
    left_layout->addWidget(_filter);
    left_layout->addWidget(_catalog, 1);

    auto* tools = new QHBoxLayout;
    tools->addWidget(new QLabel(QStringLiteral("Span"), this));
    tools->addWidget(_span);
    tools->addWidget(_pause);
    tools->addStretch(1);
    tools->addWidget(remove);
    tools->addWidget(export_csv);
    tools->addWidget(export_png);
    auto* right = new QWidget(this);
    auto* right_layout = new QVBoxLayout(right);
    right_layout->setContentsMargins(0, 0, 0, 0);
    right_layout->addLayout(tools);
    right_layout->addWidget(_plot, 1);
    right_layout->addWidget(_readout);
    right_layout->addWidget(_legend);

    auto* splitter = new QSplitter(this);
    splitter->addWidget(left);
    splitter->addWidget(right);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({430, 800});
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(splitter);

    connect(_filter, &QLineEdit::textChanged, this, &TrendWidget::_filterChanged);
    connect(_catalog, &QTreeWidget::itemChanged, this, &TrendWidget::_catalogItemChanged);
    // `activated` fires only on a user choice, so changing the index in code leaves the span
    // alone.
    connect(_span, QOverload<int>::of(&QComboBox::activated), this,
            [this](int index) { _plot->setSpanMs(_span->itemData(index).toLongLong()); });
    // The button pauses the plot. pausedChanged, also raised by wheel zoom and dragging, updates
    // the button's state and text. The blocker keeps that update from emitting `toggled` back into
    // setPaused.
    connect(_pause, &QPushButton::toggled, _plot, &TrendPlot::setPaused);
    connect(_plot, &TrendPlot::pausedChanged, this, [this](bool paused) {
        const QSignalBlocker block(_pause);
        _pause->setChecked(paused);
        _pause->setText(paused ? QStringLiteral("Resume") : QStringLiteral("Pause"));
    });
    connect(_plot, &TrendPlot::readout, _readout, &QLabel::setText);
    connect(_plot, &TrendPlot::refreshed, this, &TrendWidget::updateLegend);
    // The legend's values also between redraws of a long span.
    auto* legend_timer = new QTimer(this);
    connect(legend_timer, &QTimer::timeout, this, [this] {
        if (isVisible())
            updateLegend();
    });
    legend_timer->start(500);
    connect(export_csv, &QPushButton::clicked, this, &TrendWidget::_exportCsvClicked);
    connect(export_png, &QPushButton::clicked, this, &TrendWidget::_exportPngClicked);
    // Each selected legend row names its series by the path in column 0.
    connect(remove, &QPushButton::clicked, this, [this] {
        for (QTreeWidgetItem* item : _legend->selectedItems())
            _model->remove(item->text(0));
        syncChecks();
    });
    // Also covers series added or removed outside the catalog, such as through addToTrend.
    connect(_model, &TrendModel::seriesAdded, this, &TrendWidget::updateLegend);
    connect(_model, &TrendModel::seriesRemoved, this, &TrendWidget::updateLegend);
    connect(_model, &TrendModel::seriesAdded, this, &TrendWidget::syncChecks);
    connect(_model, &TrendModel::seriesRemoved, this, &TrendWidget::syncChecks);
    reloadCatalog();
}

// Rebuilt on every show, which also resets the check states and limits from the model and the
// monitor.
void TrendWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // What the user level may read can have changed while hidden.
    reloadCatalog();
}

// _loading stays set while the rows are filled, so the itemChanged signals from setText and
// setCheckState do not add series or set limits. The current filter is applied again afterwards,
// because new rows start visible.
void TrendWidget::reloadCatalog() {
    _loading = true;
    _catalog->clear();
    for (const TrendCatalogEntry& entry : _model->catalog()) {
        auto* item = new QTreeWidgetItem(_catalog);
        item->setText(PathColumn, entry.path);
        item->setText(DescriptionColumn, entry.description);
        item->setToolTip(DescriptionColumn, entry.description);
        item->setText(UnitColumn, entry.unit);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsEditable);
        item->setCheckState(PathColumn, _model->series(entry.path) ? Qt::Checked : Qt::Unchecked);
        if (_alarms) {
            const AlarmLimits limits = _alarms->limits(entry.path);
            item->setText(LowColumn, limitText(limits.low));
            item->setText(HighColumn, limitText(limits.high));
        }
    }
    _loading = false;
    _filterChanged(_filter->text());
}

// Touches only the check boxes, without rebuilding the rows or their limits.
void TrendWidget::syncChecks() {
    _loading = true;
    for (int i = 0; i < _catalog->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = _catalog->topLevelItem(i);
        item->setCheckState(PathColumn, _model->series(item->text(PathColumn)) ? Qt::Checked : Qt::Unchecked);
    }
    _loading = false;
}

// Case-insensitive substring match on path or description; empty text shows every row. Example:
// "laser" matches "Laser current [mA]".
void TrendWidget::_filterChanged(const QString& text) {
    for (int i = 0; i < _catalog->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = _catalog->topLevelItem(i);
        const bool match = text.isEmpty() || item->text(PathColumn).contains(text, Qt::CaseInsensitive) ||
                           item->text(DescriptionColumn).contains(text, Qt::CaseInsensitive);
        item->setHidden(!match);
    }
}

// A change in the check box column adds or removes the series. An edit of Low or High stores both
// limits. Changes in other columns are ignored.
void TrendWidget::_catalogItemChanged(QTreeWidgetItem* item, int column) {
    if (_loading)
        return;
    const QString path = item->text(PathColumn);
    if (column == PathColumn) {
        if (item->checkState(PathColumn) == Qt::Checked)
            _model->add(path);
        else
            _model->remove(path);
        return;
    }
    if ((column != LowColumn && column != HighColumn) || !_alarms)
        return;
    AlarmLimits limits;
    // Joins both cells as "low;high", e.g. "10;" when only the low limit is set.
    const bool valid =
        AlarmLimits::fromText(item->text(LowColumn).trimmed() + QLatin1Char(';') + item->text(HighColumn).trimmed(),
                              &limits) &&
        _alarms->setLimits(path, limits);
    // On bad text or rejected limits, shows a warning and restores the limits the monitor already
    // holds.
    if (!valid) {
        QMessageBox::warning(this, QStringLiteral("Alarm limits"),
                             QStringLiteral("The limits of '%1' must be numbers (or empty) with low <= high.").arg(path));
        limits = _alarms->limits(path);
    }
    // Rewrites both cells in their normal form, e.g. "1e1" becomes "10". _loading keeps this
    // rewrite from coming back into this slot.
    _loading = true;
    item->setText(LowColumn, limitText(limits.low));
    item->setText(HighColumn, limitText(limits.high));
    _loading = false;
}

// Returns false when the model rejects the path. Otherwise it checks the catalog row and, when the
// parent is a dock, shows and raises the dock.
bool TrendWidget::addToTrend(const QString& path) {
    if (!_model->add(path))
        return false;
    syncChecks();
    if (auto* dock = qobject_cast<QDockWidget*>(parentWidget())) {
        dock->show();
        dock->raise();
    }
    return true;
}

// Rows are rebuilt only when their count differs from the model's. Otherwise only the value column
// is rewritten, as row i follows allSeries()[i].
void TrendWidget::updateLegend() {
    const QList<TrendSeries*> all = _model->allSeries();
    if (_legend->topLevelItemCount() != all.size()) {
        _legend->clear();
        for (TrendSeries* s : all) {
            auto* item = new QTreeWidgetItem(_legend);
            item->setText(0, s->path());
            item->setIcon(0, swatch(s->colour()));
            item->setToolTip(0, s->description());
            item->setText(2, s->unit());
        }
    }
    for (int i = 0; i < all.size(); ++i) {
        TrendSeries* s = all[i];
        const QString value = s->formatValue(s->history().lastValue());
        _legend->topLevelItem(i)->setText(1, value.isEmpty() ? QStringLiteral("—") : value);
    }
}

// QSaveFile replaces the target only on commit, so a failed export leaves an existing file as it
// was. The exported window is the span the plot shows.
bool TrendWidget::exportCsv(const QString& file_name) {
    QSaveFile file(file_name);
    const bool ok = file.open(QIODevice::WriteOnly) &&
                    _model->exportCsv(&file, _plot->viewFrom(), _plot->viewTo()) && file.commit();
    if (!ok)
        LogMessage(LogMessage::Error)
            .setTitle(QStringLiteral("Cannot export the trend to '%1'").arg(file_name))
            .setMessage(file.errorString())
            .dispatch();
    return ok;
}

bool TrendWidget::exportPng(const QString& file_name) {
    // Saves the plot as it is drawn now.
    const bool ok = _plot->render().save(file_name, "PNG");
    if (!ok)
        LogMessage(LogMessage::Error)
            .setTitle(QStringLiteral("Cannot export the trend to '%1'").arg(file_name))
            .dispatch();
    return ok;
}

void TrendWidget::_exportCsvClicked() {
    const QString name = QFileDialog::getSaveFileName(this, QStringLiteral("Export trend as CSV"), QString(),
                                                      QStringLiteral("CSV files (*.csv)"));
    // An empty name means the dialog was cancelled, which is not an error.
    if (!name.isEmpty() && !exportCsv(name))
        QMessageBox::warning(this, QStringLiteral("Export"), QStringLiteral("Cannot write '%1'.").arg(name));
}

void TrendWidget::_exportPngClicked() {
    const QString name = QFileDialog::getSaveFileName(this, QStringLiteral("Export trend as PNG"), QString(),
                                                      QStringLiteral("PNG images (*.png)"));
    if (!name.isEmpty() && !exportPng(name))
        QMessageBox::warning(this, QStringLiteral("Export"), QStringLiteral("Cannot write '%1'.").arg(name));
}

// Returns false without a menu when there is no trend or no parameters, and true once the menu
// closes, whether or not an action was chosen.
bool TrendWidget::offerAddToTrend(TrendWidget* trend, const QList<VelicParameter*>& parameters,
                                  const QPoint& global_pos) {
    if (!trend || parameters.isEmpty())
        return false;
    QMenu menu;
    for (VelicParameter* parameter : parameters) {
        const QString path = parameter->fullName();
        QAction* action = menu.addAction(parameters.size() == 1 ? QStringLiteral("Add to trend")
                                                                : QStringLiteral("Add '%1' to trend").arg(path));
        const QByteArray type = parameter->valueTypeName();
        // Only boolean, integer and double parameters can be plotted; the others are listed but
        // disabled.
        action->setEnabled(type == "bool" || type == "int" || type == "double");
        // Checked before use, in case the trend widget was deleted before the action fires.
        QPointer<TrendWidget> target = trend;
        connect(action, &QAction::triggered, trend, [target, path] {
            if (target)
                target->addToTrend(path);
        });
    }
    // Blocks until an action is chosen or the menu is dismissed.
    menu.exec(global_pos);
    return true;
}

} // namespace mirel
