#pragma once

#include <QHash>
#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>

class QVBoxLayout;
class QwtPlot;
class QwtPlotCurve;
class QwtPlotMarker;

namespace mirel {

class TrendModel;
class TrendSeries;

// The trend's plot: one lane per physical unit (each with its own y-axis)
// over a shared time axis. Each redraw asks every history for the span
// decimated to the lane's width, so drawing costs the same for one minute
// and for 24 hours. The wheel zooms the time axis, dragging pans it (both
// leave the live view: resume returns to it); the mouse over a lane reads
// out the time and the values under it.
class TrendPlot : public QWidget {
    Q_OBJECT
public:
    explicit TrendPlot(TrendModel* model, QWidget* parent = nullptr);
    ~TrendPlot() override;

    qint64 spanMs() const { return _span_ms; }
    void setSpanMs(qint64 span_ms);
    bool isPaused() const { return _paused; }
    void setPaused(bool paused);
    // The shown span [viewFrom, viewTo) in ms since the epoch.
    qint64 viewTo() const;
    qint64 viewFrom() const { return viewTo() - _span_ms; }
    // Shows the span ending at `to_ms` (pauses).
    void showSpanEndingAt(qint64 to_ms);
    int laneCount() const { return _lanes.size(); }
    // What the cursor reads at `time_ms`: the time and each series' value.
    QString readoutAt(qint64 time_ms) const;
    QImage render();

    // The shortest period of live redraws (while shown and not paused);
    // longer spans redraw when the time axis has moved by a pixel.
    static constexpr int kRefreshMs = 100;

public slots:
    void refresh();
    void rebuildLanes();

signals:
    void pausedChanged(bool paused);
    void readout(const QString& text);
    void refreshed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Lane {
        QString unit;
        QwtPlot* plot = nullptr;
        QwtPlotMarker* cursor = nullptr;
        QHash<TrendSeries*, QwtPlotCurve*> curves;
    };
    void setCursor(qint64 time_ms, bool shown);
    void dropLanes();
    void adaptRefreshRate();

    QPointer<TrendModel> _model;
    QVBoxLayout* _layout;
    QList<Lane> _lanes;
    qint64 _span_ms = 10 * 60 * 1000;
    bool _paused = false;
    qint64 _paused_to = 0;
    QTimer _timer;
    bool _dragging = false;
    int _drag_x = 0;
    qint64 _drag_to = 0;
};

} // namespace mirel
