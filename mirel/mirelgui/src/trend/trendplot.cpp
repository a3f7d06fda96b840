/*
 * Draws the model's series as a stack of Qwt plots, one lane per unit key, all showing the same
 * window of _span_ms milliseconds that ends at viewTo(). Whenever the model adds or removes a
 * series, rebuildLanes deletes every lane and builds them again. refresh then asks each series'
 * history for the window, decimated to the canvas width, sets the lane's y scale and replots.
 * While the widget is shown and not paused, a timer calls refresh, with a period tied to how many
 * milliseconds one pixel covers. Canvas events reach eventFilter: the wheel zooms and a left drag
 * pans, both pausing through showSpanEndingAt, and mouse moves place a cursor on every lane and
 * emit a readout.
 */
#include "trendplot.h"

#include "trendmodel.h"

#include <QEvent>
#include <QFontMetrics>
#include <QResizeEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <qwt_date_scale_draw.h>
#include <qwt_date_scale_engine.h>
#include <qwt_plot.h>
#include <qwt_plot_canvas.h>
#include <qwt_plot_curve.h>
#include <qwt_plot_grid.h>
#include <qwt_plot_marker.h>
#include <qwt_scale_draw.h>
#include <qwt_scale_widget.h>
#include <qwt_series_data.h>
#include <qwt_text.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace mirel {

namespace {

// A curve that breaks where a point's y is NaN instead of drawing across.
class GapCurve : public QwtPlotCurve {
public:
    using QwtPlotCurve::QwtPlotCurve;

protected:
    // Splits [from, to] into runs of non-NaN samples and draws each run on its own, so a NaN
    // sample leaves a hole. Example: y = 1, 2, NaN, 4 with from 0 and to 3 draws samples 0..1 as a
    // line and sample 3 as a dot.
    void drawCurve(QPainter* painter, int style, const QwtScaleMap& x_map, const QwtScaleMap& y_map,
                   const QRectF& canvas_rect, int from, int to) const override {
        int start = from;
        for (int i = from; i <= to; ++i) {
            if (!std::isnan(sample(i).y()))
                continue;
            // An empty run, from two NaNs in a row or a NaN at `start`, draws nothing.
            if (i - 1 >= start)
                drawSegment(painter, style, x_map, y_map, canvas_rect, start, i - 1);
            start = i + 1;
        }
        // The run after the last NaN, or the whole range when there is no NaN.
        if (to >= start)
            drawSegment(painter, style, x_map, y_map, canvas_rect, start, to);
    }

private:
    void drawSegment(QPainter* painter, int style, const QwtScaleMap& x_map, const QwtScaleMap& y_map,
                     const QRectF& canvas_rect, int from, int to) const {
        if (from == to) // a lone value: a dot, so that it is not lost
            painter->drawPoint(QPointF(x_map.transform(sample(from).x()), y_map.transform(sample(from).y())));
        else
            QwtPlotCurve::drawCurve(painter, style, x_map, y_map, canvas_rect, from, to);
    }
};

// Gives an empty unit a visible axis title instead of a blank.
QString laneTitle(const QString& unit) { return unit.isEmpty() ? QStringLiteral("(no unit)") : unit; }

// Booleans share a lane of their own, whatever their description says.
QString laneKey(const TrendSeries* s) { return s->isBoolean() ? QStringLiteral("on/off") : s->unit(); }

} // namespace

// The timer is only started by showEvent or setPaused, so there are no live redraws until the
// widget is shown.
TrendPlot::TrendPlot(TrendModel* model, QWidget* parent)
    : QWidget(parent), _model(model), _layout(new QVBoxLayout(this)) {
    _layout->setContentsMargins(0, 0, 0, 0);
    _layout->setSpacing(0);
    setMinimumSize(300, 150);
    _timer.setInterval(kRefreshMs);
    connect(&_timer, &QTimer::timeout, this, &TrendPlot::refresh);
    connect(model, &TrendModel::seriesAdded, this, &TrendPlot::rebuildLanes);
    connect(model, &TrendModel::seriesRemoved, this, &TrendPlot::rebuildLanes);
    rebuildLanes();
}

void TrendPlot::setSpanMs(qint64 span_ms) {
    // Limited to between 1 s and the history's default maximum age.
    _span_ms = std::clamp<qint64>(span_ms, 1000, TrendHistory::kDefaultMaxAgeMs);
    adaptRefreshRate();
    refresh();
}

// Example: a 10 min span (600000 ms) on 800 px gives 750 ms per pixel, so the timer fires every
// 750 ms. 1 min on 800 px gives 75, which is raised to kRefreshMs. 24 h on 800 px gives 108000,
// which is capped at 5000.
void TrendPlot::adaptRefreshRate() {
    // Redraw when the time axis has moved by about a pixel, not more often.
    const qint64 per_pixel = _span_ms / std::max(width(), 1);
    _timer.setInterval(int(std::clamp<qint64>(per_pixel, kRefreshMs, 5000)));
}

void TrendPlot::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    adaptRefreshRate();
}

void TrendPlot::setPaused(bool paused) {
    if (paused == _paused)
        return;
    _paused = paused;
    // Set on pausing and on resuming, but viewTo() reads it only while paused, so a pause freezes
    // the view at this moment.
    _paused_to = TrendSeries::nowMs();
    // A hidden plot keeps its timer stopped; showEvent starts it later unless paused.
    if (isVisible()) {
        if (paused)
            _timer.stop();
        else
            _timer.start();
    }
    refresh();
    emit pausedChanged(paused);
}

// If the plot is not yet paused, setPaused refreshes once at the current time; otherwise it
// returns early and emits nothing. The second refresh then draws the requested end.
void TrendPlot::showSpanEndingAt(qint64 to_ms) {
    setPaused(true);
    _paused_to = to_ms;
    refresh();
}

qint64 TrendPlot::viewTo() const { return _paused ? _paused_to : TrendSeries::nowMs(); }

void TrendPlot::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!_paused)
        _timer.start();
    refresh();
}

// A hidden plot does no timed redraws.
void TrendPlot::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    _timer.stop();
}

TrendPlot::~TrendPlot() { dropLanes(); }

void TrendPlot::dropLanes() {
    // Out of the list first: a dying canvas still sends events to the filter.
    QList<Lane> old;
    old.swap(_lanes);
    for (Lane& lane : old) {
        lane.plot->canvas()->removeEventFilter(this);
        delete lane.plot;
    }
}

// Lanes follow the order in which their key first appears in the model's series list. Each series
// gets a new GapCurve in the lane of its key.
void TrendPlot::rebuildLanes() {
    dropLanes();
    if (!_model)
        return;
    for (TrendSeries* s : _model->allSeries()) {
        // Series with the same key, e.g. two in "mA", share one lane and its y-axis.
        auto lane = std::find_if(_lanes.begin(), _lanes.end(), [&](const Lane& l) { return l.unit == laneKey(s); });
        if (lane == _lanes.end()) {
            Lane l;
            l.unit = laneKey(s);
            l.plot = new QwtPlot(this);
            l.plot->setAutoReplot(false);
            l.plot->setCanvasBackground(Qt::white);
            // One line, so that every lane's canvas starts at the same x.
            QwtText title(laneTitle(l.unit));
            title.setRenderFlags(Qt::AlignCenter);
            l.plot->setAxisTitle(QwtPlot::yLeft, title);
            // A fixed minimum width for the tick labels, which also keeps the canvases aligned.
            l.plot->axisScaleDraw(QwtPlot::yLeft)->setMinimumExtent(56);
            // Times on the x axis are ms since the epoch, shown in local time, with a format
            // chosen per tick size.
            auto* time_axis = new QwtDateScaleDraw(Qt::LocalTime);
            time_axis->setDateFormat(QwtDate::Second, QStringLiteral("hh:mm:ss"));
            time_axis->setDateFormat(QwtDate::Minute, QStringLiteral("hh:mm"));
            time_axis->setDateFormat(QwtDate::Hour, QStringLiteral("hh:mm"));
            time_axis->setDateFormat(QwtDate::Day, QStringLiteral("ddd dd MMM"));
            l.plot->setAxisScaleDraw(QwtPlot::xBottom, time_axis);
            l.plot->setAxisScaleEngine(QwtPlot::xBottom, new QwtDateScaleEngine(Qt::LocalTime));
            auto* grid = new QwtPlotGrid;
            grid->setPen(QColor(0xdd, 0xdd, 0xdd), 0, Qt::DotLine);
            grid->attach(l.plot);
            // Every lane has its own cursor marker, hidden until setCursor moves and shows all of
            // them together.
            l.cursor = new QwtPlotMarker;
            l.cursor->setLineStyle(QwtPlotMarker::VLine);
            l.cursor->setLinePen(QColor(0x55, 0x55, 0x55), 0, Qt::DashLine);
            l.cursor->setVisible(false);
            l.cursor->attach(l.plot);
            // The filter sends this canvas's wheel, mouse and leave events to eventFilter. Mouse
            // tracking delivers moves even when no button is held.
            l.plot->canvas()->installEventFilter(this);
            l.plot->canvas()->setMouseTracking(true);
            l.plot->canvas()->setCursor(Qt::CrossCursor);
            _lanes.append(l);
            // Points at the new lane so that the curve below attaches to it.
            lane = _lanes.end() - 1;
        }
        auto* curve = new GapCurve(s->path());
        curve->setPen(s->colour(), 0); // cosmetic: a wide pen costs the raster engine a stroker per segment
        curve->setRenderHint(QwtPlotItem::RenderAntialiased, false);
        curve->attach(lane->plot);
        // refresh uses the series key to fetch the history for this curve.
        lane->curves.insert(s, curve);
    }
    for (int i = 0; i < _lanes.size(); ++i) {
        // Every lane gets the same x scale in refresh, so one axis serves the whole stack.
        _lanes[i].plot->enableAxis(QwtPlot::xBottom, i == _lanes.size() - 1); // one time axis, at the bottom
        _layout->addWidget(_lanes[i].plot, 1);
    }
    refresh();
}

// For each lane, this elides the axis title, fetches each series' decimated window, and scales y
// to the finite values found.
void TrendPlot::refresh() {
    const qint64 to = viewTo(), from = to - _span_ms;
    for (Lane& lane : _lanes) {
        // The unit along the axis, shortened to the lane's height.
        const QwtText current = lane.plot->axisTitle(QwtPlot::yLeft);
        const QString title = QFontMetrics(current.font()).elidedText(
            laneTitle(lane.unit), Qt::ElideRight, std::max(lane.plot->canvas()->height() - 30, 20));
        if (current.text() != title) {
            QwtText text = current;
            text.setText(title);
            lane.plot->setAxisTitle(QwtPlot::yLeft, text);
        }
        const int columns = std::max(lane.plot->canvas()->width(), 50);
        // When no finite sample lies in the window, lo stays above hi and the lane keeps its
        // previous y scale.
        double lo = std::numeric_limits<double>::infinity(), hi = -lo;
        bool boolean = true;
        for (auto it = lane.curves.begin(); it != lane.curves.end(); ++it) {
            QVector<QPointF> points = it.key()->history().decimate(from, to, columns);
            for (const QPointF& p : points) {
                if (!std::isnan(p.y())) {
                    lo = std::min(lo, p.y());
                    hi = std::max(hi, p.y());
                }
            }
            // Only a lane whose series are all boolean gets the fixed 0/1 scale below.
            boolean = boolean && it.key()->isBoolean();
            it.value()->setSamples(points);
        }
        if (boolean) {
            lane.plot->setAxisScale(QwtPlot::yLeft, -0.1, 1.1, 1);
        } else if (lo <= hi) {
            // Example: lo 20 and hi 22 give a pad of 0.16, so the scale is 19.84..22.16. A flat
            // 21.5 gives a pad of max(1.075, 0.5) = 1.075. A flat 0 gives a pad of 0.5, so the
            // scale is -0.5..0.5.
            const double pad = hi > lo ? (hi - lo) * 0.08 : std::max(std::abs(hi) * 0.05, 0.5);
            lane.plot->setAxisScale(QwtPlot::yLeft, lo - pad, hi + pad);
        }
        lane.plot->setAxisScale(QwtPlot::xBottom, double(from), double(to));
        lane.plot->replot();
    }
    emit refreshed();
}

// Each series shows its last sample in the window of one span ending at time_ms, or "—" if there
// is none. The unit is added only to a real value.
QString TrendPlot::readoutAt(qint64 time_ms) const {
    QStringList parts;
    parts << QDateTime::fromMSecsSinceEpoch(time_ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    if (_model) {
        for (TrendSeries* s : _model->allSeries()) {
            const auto range = s->history().sampleRange(time_ms - _span_ms, time_ms);
            const QString value =
                range.second > range.first ? s->formatValue(s->history().sampleValue(range.second - 1)) : QString();
            parts << QStringLiteral("%1 = %2%3")
                         .arg(s->path(), value.isEmpty() ? QStringLiteral("—") : value,
                              value.isEmpty() || s->unit().isEmpty() ? QString() : QLatin1Char(' ') + s->unit());
        }
    }
    return parts.join(QStringLiteral("   "));
}

// Moves every lane's marker to the same time. The empty readout emitted when hiding clears the
// label.
void TrendPlot::setCursor(qint64 time_ms, bool shown) {
    for (Lane& lane : _lanes) {
        lane.cursor->setXValue(double(time_ms));
        lane.cursor->setVisible(shown);
        lane.plot->replot();
    }
    emit readout(shown ? readoutAt(time_ms) : QString());
}

bool TrendPlot::eventFilter(QObject* watched, QEvent* event) {
    // Events of objects that are not lane canvases get the base handling.
    auto lane = std::find_if(_lanes.begin(), _lanes.end(), [&](const Lane& l) { return l.plot->canvas() == watched; });
    if (lane == _lanes.end())
        return QWidget::eventFilter(watched, event);
    const int width = std::max(lane->plot->canvas()->width(), 1);
    switch (event->type()) {
    case QEvent::Wheel: {
        auto* wheel = static_cast<QWheelEvent*>(event);
        // Zooms around the pointer, keeping the time under it at the same x. Example: span 600000,
        // to = T, pointer at T-300000, wheel up gives span 480000 and new_to T-60000, so the
        // pointer's time stays in the middle.
        const double at = lane->plot->invTransform(QwtPlot::xBottom, wheel->position().x());
        const double factor = wheel->angleDelta().y() > 0 ? 0.8 : 1.25;
        const qint64 to = viewTo();
        const qint64 span = std::clamp<qint64>(qint64(_span_ms * factor), 1000, TrendHistory::kDefaultMaxAgeMs);
        const qint64 new_to = qint64(at + (double(to) - at) * double(span) / double(_span_ms));
        _span_ms = span;
        adaptRefreshRate();
        showSpanEndingAt(new_to);
        return true;
    }
    // A left press starts a drag, storing the x and the view end it started from. Returning true
    // keeps the canvas from handling the press.
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            break;
        _dragging = true;
        _drag_x = mouse->pos().x();
        _drag_to = viewTo();
        return true;
    }
    case QEvent::MouseButtonRelease:
        _dragging = false;
        break;
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (_dragging && (mouse->buttons() & Qt::LeftButton)) {
            // Example: span 600000 on a 600 px canvas, dragged 60 px to the right, gives a shift
            // of 60000, so the view ends one minute earlier.
            const qint64 shift = qint64(double(mouse->pos().x() - _drag_x) * double(_span_ms) / width);
            showSpanEndingAt(_drag_to - shift);
        }
        // The cursor follows the pointer during a drag as well.
        setCursor(qint64(lane->plot->invTransform(QwtPlot::xBottom, mouse->pos().x())), true);
        return true;
    }
    case QEvent::Leave:
        // The time is ignored when the cursor is hidden.
        setCursor(0, false);
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

// Captures the whole widget, with all lanes as they are drawn now.
QImage TrendPlot::render() { return grab().toImage(); }

} // namespace mirel
