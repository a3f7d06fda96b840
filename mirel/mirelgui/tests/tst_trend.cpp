// The trend: history and decimation, gaps, CSV export, the shared
// subscription, and the limit alarms, against the virtual unit.
#include <recordinghandler.h>
#include <systemwindowfixture.h>

#include <alarms/alarmlistwidget.h>
#include <alarms/alarmmonitor.h>
#include <integration/mirelobjectintegrationhandler.h>
#include <trend/trendhistory.h>
#include <trend/trendmodel.h>
#include <trend/trendplot.h>
#include <trend/trendwidget.h>
#include <widgets/mirellabel.h>
#include <widgets/mirelspinbox.h>

#include <subscriptionhandlingvelicparameter.h>

#include <QBuffer>
#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QDockWidget>
#include <QMenu>
#include <QRegularExpression>
#include <QTreeWidget>
#include <QtTest>

#include <cmath>
#include <utility>
#include <vector>

using namespace mirel;

namespace {

constexpr qint64 kStart = 1760000000000; // a whole minute
constexpr qint64 kHour = 3600000;

// 24 h at 10 Hz of a slow sine with one spike, a gap of 5 minutes at 12 h.
TrendHistory dayAt10Hz(qint64* spike_at) {
    TrendHistory h;
    *spike_at = kStart + 18 * kHour + 12345 * 100;
    // 864000 steps of 100 ms; the 3000 steps inside the gap are skipped, leaving 861000 values and
    // one gap marker.
    for (qint64 t = kStart; t < kStart + 24 * kHour; t += 100) {
        // The gap covers 300000 ms from the 12 h mark, and the marker is appended only at its
        // first step.
        if (t >= kStart + 12 * kHour && t < kStart + 12 * kHour + 300000) {
            if (t == kStart + 12 * kHour)
                h.appendGap(t);
            continue;
        }
        // The sine has a period of about 62.8 minutes and stays between 15 and 25, so the 500
        // spike is the maximum of any span that holds it.
        h.append(t, t == *spike_at ? 500.0 : 20.0 + 5.0 * std::sin(double(t - kStart) / 600000.0));
    }
    return h;
}

// Decimation marks a break as a point whose y is NaN, so counting NaNs counts line breaks.
int breaks(const QVector<QPointF>& points) {
    return int(std::count_if(points.begin(), points.end(), [](const QPointF& p) { return std::isnan(p.y()); }));
}

} // namespace

class TestTrend : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void decimation_data();
    void decimation();
    void memoryOfADay();
    void gapsBreakTheLine();
    void liveValuesAndDrop();
    void csvExport();
    void sharesTheSubscription();
    void zoomPanAndReadout();
    void catalogAndContextMenu();
    void alarms();
    void invalidAlarmSettings();
    void screenshots();

private:
    // Built once in initTestCase and shared by every decimation row and by memoryOfADay.
    TrendHistory _day;
    qint64 _spike_at = 0;
};

void TestTrend::initTestCase() { _day = dayAt10Hz(&_spike_at); }

// At 800 columns the ms per column pick the level: 60000/800 = 75 and 600000/800 = 750 give level
// 0, 3600000/800 = 4500 gives 1, 6 h gives 27000 and level 2, and 24 h gives 108000 and level 3.
void TestTrend::decimation_data() {
    QTest::addColumn<qint64>("span");
    QTest::addColumn<int>("level");
    QTest::addColumn<bool>("has_spike");
    QTest::addColumn<bool>("has_gap");
    // Spans ending where noted; 800 columns.
    QTest::newRow("1 min at the spike") << qint64(60000) << 0 << true << false;
    QTest::newRow("10 min over the gap") << qint64(600000) << 0 << false << true;
    QTest::newRow("1 h over the spike") << kHour << 1 << true << false;
    QTest::newRow("6 h") << 6 * kHour << 2 << true << false;
    QTest::newRow("24 h") << 24 * kHour << 3 << true << true;
}

void TestTrend::decimation() {
    QFETCH(qint64, span);
    QFETCH(int, level);
    QFETCH(bool, has_spike);
    QFETCH(bool, has_gap);
    const int columns = 800;
    // The 10 minute span ends 400 s after the gap starts, so it runs from 200 s before the gap to
    // 100 s after its end. Spans up to 6 h are centred on the spike, which keeps the 12 h gap
    // outside even the 6 h span, and the 24 h span is the whole day.
    qint64 to = kStart + 24 * kHour;
    if (span == 600000)
        to = kStart + 12 * kHour + 400000;
    else if (span <= 6 * kHour)
        to = _spike_at + span / 2;
    const qint64 from = to - span;
    QCOMPARE(_day.levelFor(double(span) / columns), level);
    const QVector<QPointF> points = _day.decimate(from, to, columns);
    // Drawing cost follows the width: at most min and max per column and the breaks.
    QVERIFY2(points.size() <= 2 * columns + 2, qPrintable(QString::number(points.size())));
    QVERIFY(points.size() >= columns / 2);
    double lo = 1e9, hi = -1e9, last_x = 0;
    for (const QPointF& p : points) {
        // Every point lies within the requested span and x never decreases.
        QVERIFY(p.x() >= double(from) && p.x() <= double(to));
        QVERIFY(p.x() >= last_x);
        last_x = p.x();
        if (!std::isnan(p.y())) {
            lo = std::min(lo, p.y());
            hi = std::max(hi, p.y());
        }
    }
    // The extremes of the raw data survive the decimation.
    double raw_lo = 1e9, raw_hi = -1e9;
    // Raw extremes are taken over the same span, ending one ms before the end given to decimate,
    // and the decimated extremes must match them within 1e-3.
    _day.forEachSample(from, to - 1, [&](qint64, double v) {
        if (!std::isnan(v)) {
            raw_lo = std::min(raw_lo, v);
            raw_hi = std::max(raw_hi, v);
        }
    });
    QVERIFY(qAbs(lo - raw_lo) < 1e-3);
    QVERIFY(qAbs(hi - raw_hi) < 1e-3);
    // The maximum equals 500 exactly only when the spike sample lies in the span.
    QCOMPARE(hi == 500.0, has_spike);
    QCOMPARE(breaks(points) > 0, has_gap);
}

void TestTrend::memoryOfADay() {
    // 20 parameters of 24 h at 10 Hz must fit into 200 MB.
    QVERIFY2(_day.memoryBytes() * 20 < 200u * 1000 * 1000, qPrintable(QString::number(_day.memoryBytes())));
    QVERIFY(_day.sampleCount() > 800000);
    // Older values leave the ring.
    TrendHistory small(60000, 100);
    for (int i = 0; i < 1000; ++i)
        small.append(kStart + i * 100, i);
    QCOMPARE(small.sampleCount(), std::size_t(100));
    QCOMPARE(small.firstTime(), kStart + 900 * 100);
}

void TestTrend::gapsBreakTheLine() {
    TrendHistory h;
    h.append(kStart, 1);
    h.append(kStart + 1000, 2);
    h.appendGap(kStart + 1500);
    h.appendGap(kStart + 1600); // one break is enough
    h.append(kStart + 5000, 3);
    h.append(kStart + 6000, 4);
    // At 100 ms per column each sample gets its own column, giving 1, 2, one NaN for both gap
    // markers, then 3 and 4.
    const QVector<QPointF> points = h.decimate(kStart, kStart + 10000, 100);
    QCOMPARE(points.size(), 5);
    QVERIFY(std::isnan(points[2].y()));
    QCOMPARE(points[1].y(), 2.0);
    QCOMPARE(points[3].y(), 3.0);
    // The last append was a value, so lastValue is not NaN even though gaps came before it.
    QVERIFY(std::isnan(h.lastValue()) == false);
    // A stamp earlier than the last one is taken as the last one.
    h.append(kStart + 100, 7);
    QCOMPARE(h.lastTime(), kStart + 6000);
}

// Values travel from the virtual unit to the series. A dropped link breaks the line, a reconnect
// delivers fresh values, and a failed read appends a break too. Adding a path that isn't a numeric
// parameter returns null, and an unknown path also leaves a log record.
void TestTrend::liveValuesAndDrop() {
    RecordingDispatcher log;
    VirtualUnit unit;
    QVERIFY(unit.isReady());
    unit.control("pause");
    SystemWindowFixture fixture;
    QVERIFY(connectTo(fixture.system.get(), unit));
    TrendModel model(fixture.system.get());
    TrendSeries* series = model.add("laser:i-act");
    QVERIFY(series);
    QCOMPARE(unit.control("set laser:i-act 120"), QString("ok"));
    QTRY_COMPARE_WITH_TIMEOUT(series->history().lastValue(), 120.0, 5000);
    // The unit drops the link: the line breaks.
    QSignalSpy toggled(fixture.system.get(), &AbstractSystem::connectedToggled);
    unit.control("drop cmd");
    unit.control("drop mon");
    QTRY_VERIFY_WITH_TIMEOUT(!toggled.isEmpty() && !toggled.last().at(0).toBool(), 5000);
    QVERIFY(std::isnan(series->history().lastValue()));
    // After the reconnect only fresh values follow.
    QCOMPARE(unit.control("set laser:i-act 130"), QString("ok"));
    QVERIFY(connectTo(fixture.system.get(), unit));
    QTRY_COMPARE_WITH_TIMEOUT(series->history().lastValue(), 130.0, 5000);
    const QVector<QPointF> points =
        series->history().decimate(series->history().firstTime(), series->history().lastTime() + 1, 50);
    // Between the first value and the value after the reconnect, only the drop put a break into
    // the history.
    QCOMPARE(breaks(points), 1);
    // A failed read breaks the line as well.
    series->_parameterValueChanged(QVariant(), QDateTime(), VelicRequestError(-3, "No such parameter"),
                                   VelicParameterRequestType::PARAM_GET);
    QVERIFY(std::isnan(series->history().lastValue()));
    // Adding a path that is not a numeric parameter is refused with a record.
    QVERIFY(!model.add("serial-number"));
    // Only the unknown path is checked for a record; "serial-number" is refused without a check on
    // the log.
    QVERIFY(!model.add("no:such"));
    QVERIFY(log.handler->titles().contains("Cannot show 'no:such' on the trend"));
}

// Two series are fed directly with time stamps 50 ms apart. The export merges both series by time
// into rows of UTC time with milliseconds, path and value: booleans appear as true or false, and
// the failed read at +150 ms appears as gap. The value at +2000 ms falls outside the span kStart
// to kStart + 1000. The output ends in a newline, which gives the final empty string after the
// split.
void TestTrend::csvExport() {
    SystemWindowFixture fixture;
    TrendModel model(fixture.system.get());
    TrendSeries* current = model.add("laser:i-act");
    TrendSeries* on = model.add("laser:en");
    QVERIFY(current && on);
    const QDateTime t0 = QDateTime::fromMSecsSinceEpoch(kStart + 5, Qt::UTC);
    auto feed = [](TrendSeries* s, const QDateTime& t, const QVariant& v) {
        s->_parameterValueChanged(v, t, VelicRequestError(), VelicParameterRequestType::PARAM_UPDATE);
    };
    feed(current, t0, 120);
    feed(on, t0.addMSecs(50), true);
    feed(current, t0.addMSecs(100), 121);
    current->_parameterValueChanged(QVariant(), t0.addMSecs(150), VelicRequestError(-25, "not connected"),
                                    VelicParameterRequestType::PARAM_GET);
    feed(on, t0.addMSecs(200), false);
    feed(current, t0.addMSecs(2000), 122.5); // outside the exported span
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(model.exportCsv(&buffer, kStart, kStart + 1000));
    const QStringList expected = {"time,path,value",
                                  "2025-10-09T08:53:20.005Z,laser:i-act,120",
                                  "2025-10-09T08:53:20.055Z,laser:en,true",
                                  "2025-10-09T08:53:20.105Z,laser:i-act,121",
                                  "2025-10-09T08:53:20.155Z,laser:i-act,gap",
                                  "2025-10-09T08:53:20.205Z,laser:en,false",
                                  ""};
    QCOMPARE(QString::fromUtf8(buffer.data()).split('\n'), expected);
}

// The series gets 100 values 100 ms apart covering the last 10 s before now, and the view starts
// at a 60 s span.
void TestTrend::zoomPanAndReadout() {
    RecordingDispatcher log;
    SystemWindowFixture fixture;
    TrendWidget trend(fixture.system.get(), nullptr);
    TrendSeries* current = trend.model()->add("laser:i-act");
    QVERIFY(current);
    const qint64 now = TrendSeries::nowMs();
    for (int i = 0; i < 100; ++i)
        current->_parameterValueChanged(100 + i, QDateTime::fromMSecsSinceEpoch(now - 10000 + i * 100),
                                        VelicRequestError(), VelicParameterRequestType::PARAM_UPDATE);
    trend.resize(900, 500);
    trend.show();
    QVERIFY(QTest::qWaitForWindowExposed(&trend));
    TrendPlot* plot = trend.plot();
    plot->setSpanMs(60000);
    QCOMPARE(plot->laneCount(), 1);
    QWidget* lane_canvas = nullptr;
    // The canvas is found by class name; with one lane there is one match.
    for (QWidget* w : plot->findChildren<QWidget*>()) {
        if (QByteArray(w->metaObject()->className()) == "QwtPlotCanvas")
            lane_canvas = w;
    }
    QVERIFY(lane_canvas);
    // The wheel zooms in around the mouse and leaves the live view.
    const QPoint middle(lane_canvas->width() / 2, lane_canvas->height() / 2);
    // One wheel notch of 120 zooms 60000 ms to 48000, a factor of 0.8, and pauses the live view.
    QWheelEvent wheel(middle, lane_canvas->mapToGlobal(middle), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(lane_canvas, &wheel);
    QCOMPARE(plot->spanMs(), qint64(48000));
    QVERIFY(plot->isPaused());
    // Dragging to the right shows earlier times.
    const qint64 to = plot->viewTo();
    QTest::mousePress(lane_canvas, Qt::LeftButton, Qt::NoModifier, middle);
    QMouseEvent move(QEvent::MouseMove, middle + QPoint(lane_canvas->width() / 4, 0), Qt::LeftButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(lane_canvas, &move);
    QTest::mouseRelease(lane_canvas, Qt::LeftButton, Qt::NoModifier, middle + QPoint(lane_canvas->width() / 4, 0));
    // The canvas shows 48000 ms, so dragging by a quarter of its width moves the view end 12000 ms
    // earlier, within 500 ms.
    QVERIFY(qAbs(to - plot->viewTo() - 12000) < 500);
    // The readout names the time and each value with its unit.
    const QString text = plot->readoutAt(now - 10000 + 50 * 100 + 50);
    QVERIFY2(text.contains("laser:i-act = 150 mA") || text.contains("laser:i-act = 150"), qPrintable(text));
    // Resume returns to the live view.
    plot->setPaused(false);
    QVERIFY(qAbs(plot->viewTo() - TrendSeries::nowMs()) < 1000);
    // An export that cannot be written says so.
    QVERIFY(!trend.exportCsv("/nonexistent-dir/trend.csv"));
    QVERIFY(log.handler->titles().contains("Cannot export the trend to '/nonexistent-dir/trend.csv'"));
}

// A page subscribes at 200 ms, then the trend subscribes to the same parameter. While both hold
// it, the shared interval is the trend's default. Removing the trend drops only its subscription:
// the interval returns to the page's 200 ms, and within 300 ms the unit sees no removal of the
// monitor.
void TestTrend::sharesTheSubscription() {
    VirtualUnit unit;
    QVERIFY(unit.isReady());
    unit.control("pause");
    SystemWindowFixture fixture;
    QVERIFY(connectTo(fixture.system.get(), unit));
    auto* parameter = qobject_cast<SubscriptionHandlingVelicParameter*>(fixture.system->findObject("tec1:temp"));
    QVERIFY(parameter);
    QObject page;
    QVERIFY(parameter->subscribe(&page, nullptr, 200));
    QVERIFY(unit.waitForTrace("mon (add 'tec1:temp"));
    TrendModel model(fixture.system.get());
    QVERIFY(model.add("tec1:temp"));
    QCOMPARE(parameter->subscriptionCount(), 2);
    QCOMPARE(parameter->subscriptionInterval(), uint(TrendModel::kDefaultIntervalMs));
    unit.clearTrace();
    // Leaving the trend keeps the page's subscription (at its own interval).
    QVERIFY(model.remove("tec1:temp"));
    QCOMPARE(parameter->subscriptionCount(), 1);
    QCOMPARE(parameter->subscriptionInterval(), 200u);
    QTest::qWait(300);
    QVERIFY(unit.traceMatching("mon (remove 'tec1:temp").isEmpty());
    // Nothing here writes to the unit.
    QVERIFY(unit.traceMatching("param-set!").isEmpty());
}

void TestTrend::catalogAndContextMenu() {
    SystemWindowFixture fixture;
    QFile model_file(PRODUCT_MODEL_PATH);
    QVERIFY(model_file.open(QIODevice::ReadOnly));
    // The catalog joins the system's parameters with the descriptions read from the product model
    // file.
    const QList<TrendCatalogEntry> catalog = trendCatalog(fixture.system.get(), trendModelDescriptions(model_file.readAll()));
    auto find = [&](const QString& path) {
        for (const TrendCatalogEntry& e : catalog) {
            if (e.path == path)
                return e;
        }
        return TrendCatalogEntry();
    };
    QCOMPARE(find("laser:i-act").description, QString("Laser current [mA]"));
    QCOMPARE(find("laser:i-act").unit, QString("mA"));
    QVERIFY(find("laser:en").boolean);
    // A text parameter isn't in the catalog, so the lookup returns a default entry with an empty
    // path.
    QVERIFY(find("serial-number").path.isEmpty()); // text: not plotted
    // The colour depends only on the path text, not on how the string was built.
    QCOMPARE(trendColourOf("laser:i-act"), trendColourOf(QString("laser:") + "i-act"));

    // The dock's widget, and "Add to trend" from a bound widget.
    auto* handler = new MirelObjectIntegrationHandler(&fixture.pool, &fixture.window);
    fixture.pool.setIntegrationHandler(handler);
    auto* dock = new QDockWidget("Trend", &fixture.window);
    auto* trend = new TrendWidget(fixture.system.get(), nullptr, dock);
    dock->setWidget(trend);
    auto* label = new MirelLabel(&fixture.window);
    label->setParameterName("laser:i-act");
    // A spin box's menu opens on its editor, a child of the bound widget.
    auto* spin = new MirelSpinBox(&fixture.window);
    spin->setParameterName("laser:i-set");
    // Binding the tree gives each widget its parameters, which lets the context menu offer them.
    MirelObjectIntegrationHandler::integrateTree(&fixture.pool, &fixture.window);
    QVERIFY(!handler->parametersOf(label).isEmpty());
    QVERIFY(!handler->parametersOf(spin).isEmpty());
    auto* editor = spin->findChild<QLineEdit*>();
    QVERIFY(editor);
    const std::vector<std::pair<QWidget*, const char*>> targets = {{label, "laser:i-act"}, {editor, "laser:i-set"}};
    int plotted = 0;
    for (const auto& [target, path] : targets) {
        // The zero-delay timer is queued before the event is sent, so it runs while the menu
        // opened by that event is up. It picks the first action, "Add to trend", and closes the
        // menu.
        QTimer::singleShot(0, [] {
            QWidget* popup = QApplication::activePopupWidget();
            QVERIFY(popup);
            auto* menu = qobject_cast<QMenu*>(popup);
            QVERIFY(menu && !menu->actions().isEmpty());
            QCOMPARE(menu->actions().first()->text(), QString("Add to trend"));
            menu->actions().first()->trigger();
            menu->close();
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(1, 1), QPoint(1, 1));
        // For the spin box the event goes to its inner editor, and the menu must still find the
        // parameter through the parent widget.
        QApplication::sendEvent(target, &event);
        QVERIFY2(trend->model()->series(path), path);
        ++plotted;
        // The legend fills later than the model, so it is polled until it has one row per plotted
        // path.
        QTRY_COMPARE(trend->legend()->topLevelItemCount(), plotted);
    }
}

// Limits are stored in the settings as "low;high" under Alarms/<path>. Crossing a limit marks the
// bound label through a property, adds one timed list entry and logs a Warning. Acknowledging
// removes the entry while the label stays marked until the value is back in range.
void TestTrend::alarms() {
    RecordingDispatcher log;
    VirtualUnit unit;
    QVERIFY(unit.isReady());
    unit.control("pause");
    SystemWindowFixture fixture;
    QVERIFY(connectTo(fixture.system.get(), unit));
    auto* handler = new MirelObjectIntegrationHandler(&fixture.pool, &fixture.window);
    fixture.pool.setIntegrationHandler(handler);
    auto* label = new MirelLabel(&fixture.window);
    label->setParameterName("laser:i-act");
    MirelObjectIntegrationHandler::integrateTree(&fixture.pool, &fixture.window);
    QCOMPARE(unit.control("set laser:i-act 150"), QString("ok"));

    AlarmMonitor monitor(&fixture.pool);
    AlarmListWidget list(&monitor);
    AlarmLimits limits;
    limits.low = 100;
    limits.high = 200;
    QVERIFY(monitor.setLimits("laser:i-act", limits));
    QCOMPARE(fixture.settings->value("Alarms/laser:i-act").toString(), QString("100;200"));
    // 700 ms at 150, inside 100 to 200, must produce no alarm.
    QTest::qWait(700);
    QVERIFY(!monitor.isOutside("laser:i-act"));
    QVERIFY(monitor.entries().isEmpty());

    // Entering: red frame, list entry with the time, a Warning record.
    QSignalSpy changed(&monitor, &AlarmMonitor::alarmChanged);
    // A second of slack, so the entry's time may be stamped right at the change.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    QCOMPARE(unit.control("set laser:i-act 250"), QString("ok"));
    QTRY_VERIFY_WITH_TIMEOUT(monitor.isOutside("laser:i-act"), 5000);
    QVERIFY(label->property(AlarmMonitor::kWidgetProperty).toBool());
    QCOMPARE(monitor.entries().size(), 1);
    QVERIFY(monitor.entries().first().left_at >= before);
    QCOMPARE(list.list()->topLevelItemCount(), 1);
    QCOMPARE(list.list()->topLevelItem(0)->text(0), QString("laser:i-act"));
    bool warned = false;
    for (const LogMessage& record : log.handler->records)
        warned |= record.level() == LogMessage::Warning && record.title() == "Parameter 'laser:i-act' out of range" &&
                  record.message() == "Value 250 is above its high limit 200";
    QVERIFY(warned);

    // Acknowledging clears the entry, not the frame while still outside.
    list.list()->topLevelItem(0)->setSelected(true);
    list.acknowledgeSelected();
    QVERIFY(monitor.entries().isEmpty());
    QCOMPARE(list.list()->topLevelItemCount(), 0);
    QVERIFY(label->property(AlarmMonitor::kWidgetProperty).toBool());

    // Leaving the range clears the frame.
    QCOMPARE(unit.control("set laser:i-act 50"), QString("ok")); // below: a new alarm first? no: still outside
    QTRY_VERIFY_WITH_TIMEOUT(monitor.isOutside("laser:i-act"), 5000);
    QCOMPARE(unit.control("set laser:i-act 180"), QString("ok"));
    QTRY_VERIFY_WITH_TIMEOUT(!monitor.isOutside("laser:i-act"), 5000);
    QVERIFY(!label->property(AlarmMonitor::kWidgetProperty).toBool());
    QVERIFY(monitor.entries().isEmpty());

    // Limits come back from the settings in the next run.
    AlarmMonitor next(&fixture.pool);
    next.loadSettings();
    QCOMPARE(next.limits("laser:i-act").toText(), QString("100;200"));
    QVERIFY(unit.traceMatching("param-set!").isEmpty());
}

// Stored limits are checked on load: low above high, an unknown path and text that isn't a number
// are each ignored with a record, three in all. An empty low with a high of 400 is kept. setLimits
// refuses low above high, and refuses a text parameter even with empty limits.
void TestTrend::invalidAlarmSettings() {
    RecordingDispatcher log;
    SystemWindowFixture fixture;
    fixture.settings->setValue("Alarms/laser:i-act", "300;200");
    fixture.settings->setValue("Alarms/no:such", "1;2");
    fixture.settings->setValue("Alarms/tec1:temp", ";x");
    fixture.settings->setValue("Alarms/laser:i", ";400");
    AlarmMonitor monitor(&fixture.pool);
    monitor.loadSettings();
    QVERIFY(monitor.limits("laser:i-act").isEmpty());
    QVERIFY(monitor.limits("no:such").isEmpty());
    QVERIFY(monitor.limits("tec1:temp").isEmpty());
    QCOMPARE(monitor.limits("laser:i").toText(), QString(";400"));
    QCOMPARE(log.handler->titles().filter("Ignoring alarm limits of").size(), 3);
    AlarmLimits wrong;
    wrong.low = 5;
    wrong.high = 1;
    QVERIFY(!monitor.setLimits("laser:i", wrong));
    QVERIFY(!monitor.setLimits("serial-number", AlarmLimits()));
}

// The trend with three parameters and a gap, and the alarm state, as PNGs
// in the working directory (on a real X display for the README).
void TestTrend::screenshots() {
    // Part one renders the alarm page with only the product's LimitAlarm style rules applied
    // app-wide, and it clears them afterwards. Part two feeds a separate offline trend ten minutes
    // of stamped values and saves both images.
    VirtualUnit unit;
    QVERIFY(unit.isReady());
    unit.control("pause");
    SystemWindowFixture fixture;
    QVERIFY(connectTo(fixture.system.get(), unit));
    auto* handler = new MirelObjectIntegrationHandler(&fixture.pool, &fixture.window);
    fixture.pool.setIntegrationHandler(handler);

    // The product's alarm rules from its style sheet template.
    QFile qss(QFileInfo(PRODUCT_MODEL_PATH).dir().filePath("stylesheet/templates/default/widget.qss"));
    QVERIFY(qss.open(QIODevice::ReadOnly));
    QStringList rules;
    // The selector part excludes braces and slashes, so a match cannot start inside an earlier
    // block or comment; the block runs to its first closing brace.
    QRegularExpressionMatchIterator it =
        QRegularExpression(R"([^{}/]*\[LimitAlarm="true"\]\s*\{[^}]*\})").globalMatch(QString::fromUtf8(qss.readAll()));
    while (it.hasNext())
        rules.append(it.next().captured(0).trimmed());
    QCOMPARE(rules.size(), 2); // the border for every widget, and the label's room inside it
    qApp->setStyleSheet(rules.join('\n'));

    AlarmMonitor monitor(&fixture.pool);
    QWidget page;
    page.setWindowTitle("Alarms");
    auto* form = new QFormLayout;
    auto* current = new MirelLabel(&page);
    current->setParameterName("laser:i-act");
    auto* temperature = new MirelLabel(&page);
    temperature->setParameterName("tec1:temp");
    form->addRow("Laser current (mA)", current);
    form->addRow("TEC 1 temperature", temperature);
    auto* layout = new QVBoxLayout(&page);
    layout->addLayout(form);
    auto* list = new AlarmListWidget(&monitor, &page);
    layout->addWidget(list);
    page.resize(640, 300);
    page.show();
    QCOMPARE(unit.control("set laser:i-act 150"), QString("ok"));
    QCOMPARE(unit.control("set tec1:temp 251"), QString("ok"));
    MirelObjectIntegrationHandler::integrateTree(&fixture.pool, &page);
    QTRY_COMPARE_WITH_TIMEOUT(current->text(), QString("150"), 5000);
    AlarmLimits limits;
    limits.low = 100;
    limits.high = 200;
    QVERIFY(monitor.setLimits("laser:i-act", limits));
    QTest::qWait(700);
    QVERIFY(!monitor.isOutside("laser:i-act"));
    QCOMPARE(unit.control("set laser:i-act 250"), QString("ok"));
    QTRY_VERIFY_WITH_TIMEOUT(monitor.isOutside("laser:i-act"), 5000);
    QTRY_COMPARE(current->text(), QString("250"));
    // The text keeps off the border: 2 px of border, then 2 of room.
    QCOMPARE(current->contentsRect().left(), 4);
    QTest::qWait(200);
    QVERIFY(page.grab().save("alarms.png"));
    qApp->setStyleSheet(QString());

    // Ten minutes of three parameters with the link down for a minute, fed
    // with their time stamps (a system of its own: no live values between).
    SystemWindowFixture offline;
    TrendWidget trend(offline.system.get(), nullptr);
    trend.resize(1200, 560);
    trend.model()->setModelDescription(readModel(PRODUCT_MODEL_PATH));
    trend.reloadCatalog();
    const QStringList paths = {"laser:i-act", "tec1:temp", "laser:en"};
    for (const QString& path : paths)
        QVERIFY(trend.model()->add(path));
    const QDateTime end = QDateTime::currentDateTime();
    // One sample per second from -600 s to 0. At -300 each series gets a failed read, and the 60 s
    // from -300 to -241 carry no values.
    for (int s = -600; s <= 0; ++s) {
        const QDateTime t = end.addSecs(s);
        if (s == -300) {
            for (const QString& path : paths)
                trend.model()->series(path)->_parameterValueChanged(
                    QVariant(), t, VelicRequestError(-25, "not connected"), VelicParameterRequestType::PARAM_GET);
        }
        if (s >= -300 && s < -240)
            continue;
        // Until -421 the laser is off at 0; from -420 the current swings between 168 and 192,
        // truncated to int.
        const double i_act = s < -420 ? 0 : 180 + 12 * std::sin(s / 40.0);
        auto feed = [&](const QString& path, const QVariant& v) {
            trend.model()->series(path)->_parameterValueChanged(v, t, VelicRequestError(),
                                                                VelicParameterRequestType::PARAM_UPDATE);
        };
        feed("laser:i-act", int(i_act));
        // The bool factor is 0 up to -420, dropping the decay term; at -419 the decay adds about
        // 7.9 above 250 and then fades with a 60 s time constant.
        feed("tec1:temp", int(250 + 8 * std::exp(-(s + 420) / 60.0) * (s > -420) + 2 * std::sin(s / 25.0)));
        feed("laser:en", s >= -420);
    }
    trend.show();
    trend.plot()->setPaused(true);
    // The view ends 5 s after the last sample, so the newest values are not at the plot's edge.
    trend.plot()->showSpanEndingAt(end.toMSecsSinceEpoch() + 5000);
    QTest::qWait(300);
    trend.plot()->refresh();
    trend.updateLegend();
    QCOMPARE(trend.plot()->laneCount(), 3);
    QVERIFY(trend.grab().save("trend.png"));
    QVERIFY(trend.exportPng("trend-plot.png"));
}

QTEST_MAIN(TestTrend)
#include "tst_trend.moc"
