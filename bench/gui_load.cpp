#include "gui_load.h"

#include "table.h"

#include <integration/mirelobjectintegrationhandler.h>
#include <velicparameter.h>
#include <mirelmain/resourcepool.h>
#include <veliccontroller.h>
#include <velicsystem.h>
#include <widgets/mirellabel.h>

#include <malloc.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace bench {

namespace {

constexpr int k_probe_ms = 10;
constexpr int k_columns = 10;
constexpr std::size_t k_aged_every = 4; // labels per one whose values are aged

// Resident set size from /proc, in bytes.
double rss_bytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) : 0;
}

// Heap bytes in use (arena and mapped blocks).
double heap_bytes() {
    const struct mallinfo2 m = mallinfo2();
    return double(m.uordblks + m.hblkhd);
}

QString parameterName(int i) { return QStringLiteral("p%1").arg(i, 4, 10, QLatin1Char('0')); }

std::unique_ptr<mirel::VelicSystem> connectedSystem(const std::string& model, const unit_process& unit) {
    mirel::VelicController::instance()->start();
    auto system = std::make_unique<mirel::VelicSystem>(nullptr);
    QFile file(QString::fromStdString(model));
    if (!file.open(QIODevice::ReadOnly) || !system->buildModel(file.readAll().constData()))
        throw std::runtime_error("model not built: " + model);
    QEventLoop loop;
    bool up = false;
    QObject::connect(system.get(), &mirel::AbstractSystem::connectedToggled, &loop, [&](bool on) {
        up = on;
        loop.quit();
    });
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    if (!system->connectTcpAsync(QStringLiteral("127.0.0.1"), unit.cmd_port(), unit.mon_port()))
        throw std::runtime_error("connect refused");
    loop.exec();
    if (!up)
        throw std::runtime_error("device system did not connect");
    return system;
}

// The height of a page whose grid (in `page`) holds `count` labels with a
// line of text each, at least 700: squeezed below its layout's minimum, a page
// of a thousand labels painted them as slivers a pixel high, or not at all.
int pageHeight(QWidget* page, int count) {
    auto* grid = static_cast<QGridLayout*>(page->layout());
    QLabel probe(QStringLiteral("0"), page); // styled as the labels will be
    probe.ensurePolished();
    const int rows = (count + k_columns - 1) / k_columns;
    const QMargins margins = grid->contentsMargins();
    const int height = rows * probe.sizeHint().height() + (rows - 1) * std::max(0, grid->verticalSpacing()) +
                       margins.top() + margins.bottom();
    return std::max(700, height);
}

// An empty window of one fixed size with a grid for `count` labels.
std::unique_ptr<QWidget> gridWindow(int count) {
    auto window = std::make_unique<QWidget>();
    new QGridLayout(window.get());
    window->setFixedSize(1000, pageHeight(window.get(), count));
    return window;
}

// Adds `count` labels to the grid of `window` (shown with it, or at once
// when it is shown already).
template <class Label> void addLabels(QWidget* window, int count, std::vector<Label*>* labels) {
    auto* grid = static_cast<QGridLayout*>(window->layout());
    for (int i = 0; i < count; ++i) {
        auto* label = new Label(window);
        label->setObjectName(parameterName(i));
        grid->addWidget(label, i / k_columns, i % k_columns);
        labels->push_back(label);
    }
}

// A window of `count` labels in a grid, not yet shown.
template <class Label> std::unique_ptr<QWidget> labelWindow(int count, std::vector<Label*>* labels) {
    auto window = gridWindow(count);
    addLabels(window.get(), count, labels);
    return window;
}

void bindLabels(const std::vector<MirelLabel*>& labels, unsigned interval_ms) {
    for (MirelLabel* label : labels) {
        label->setParameterName(label->objectName());
        label->setMonitoringInterval(int(interval_ms));
    }
}

} // namespace

lag_probe::lag_probe() {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(k_probe_ms);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
}

void lag_probe::start() {
    lags_ms_.clear();
    last_ns_ = -1;
    clock_.start();
    timer_.start();
}

void lag_probe::tick() {
    const qint64 now = clock_.nsecsElapsed();
    if (last_ns_ >= 0)
        lags_ms_.push_back(std::max(0.0, double(now - last_ns_) / 1e6 - k_probe_ms));
    last_ns_ = now;
}

lag_stats percentiles(std::vector<double> samples) {
    lag_stats s;
    s.samples = samples.size();
    if (samples.empty())
        return s;
    std::sort(samples.begin(), samples.end());
    s.max_ms = samples.back();
    s.p99_ms = samples[std::min(samples.size() - 1, std::size_t(double(samples.size()) * 0.99))];
    return s;
}

lag_stats lag_probe::stop() {
    timer_.stop();
    lag_stats s;
    // A probe that never came back was blocked the whole time.
    if (last_ns_ >= 0)
        lags_ms_.push_back(std::max(0.0, double(clock_.nsecsElapsed() - last_ns_) / 1e6 - k_probe_ms));
    s.samples = lags_ms_.size();
    if (lags_ms_.empty())
        return s;
    std::sort(lags_ms_.begin(), lags_ms_.end());
    s.max_ms = lags_ms_.back();
    s.p99_ms = lags_ms_[std::min(lags_ms_.size() - 1, std::size_t(double(lags_ms_.size()) * 0.99))];
    return s;
}

void run_events(double seconds) {
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

lag_stats idle_lag(double seconds) {
    lag_probe probe;
    probe.start();
    run_events(seconds);
    return probe.stop();
}

memory_figures measure_memory(const std::string& model, unit_process& unit, int count) {
    memory_figures m;
    auto system = connectedSystem(model, unit);
    mirel::ResourcePool pool;
    pool.setSystem(system.get(), 0);
    auto* handler = new mirel::MirelObjectIntegrationHandler(&pool, &pool);
    pool.setIntegrationHandler(handler);
    run_events(0.2);

    // A first window pays for what every later one shares (fonts, glyphs,
    // style). Each measured window is shown empty first, so that its backing
    // store (which grows with the window, not with what is in it) is not
    // counted; both stay open, so that neither reuses what the other freed.
    {
        std::vector<MirelLabel*> warm;
        auto window = labelWindow(10, &warm);
        for (MirelLabel* label : warm)
            label->setText(QStringLiteral("0123456789"));
        window->show();
        run_events(0.2);
    }
    malloc_trim(0);
    auto plain_window = gridWindow(count);
    plain_window->show();
    run_events(0.2);
    double rss0 = rss_bytes(), heap0 = heap_bytes();
    std::vector<QLabel*> plain;
    addLabels(plain_window.get(), count, &plain);
    for (std::size_t i = 0; i < plain.size(); ++i)
        plain[i]->setText(QString::number(i * 7));
    run_events(0.5);
    m.plain_rss = (rss_bytes() - rss0) / count;
    m.plain_heap = (heap_bytes() - heap0) / count;

    auto bound_window = gridWindow(count);
    bound_window->show();
    run_events(0.2);
    rss0 = rss_bytes();
    heap0 = heap_bytes();
    std::vector<MirelLabel*> bound;
    addLabels(bound_window.get(), count, &bound);
    bindLabels(bound, 50);
    mirel::MirelObjectIntegrationHandler::integrateTree(&pool, bound_window.get());
    // Every label has its first value (a loaded machine may take a while).
    const auto without_value = [&] {
        return std::any_of(bound.begin(), bound.end(), [](MirelLabel* label) { return label->text().isEmpty(); });
    };
    run_events(0.5);
    QElapsedTimer waited;
    waited.start();
    while (without_value() && waited.elapsed() < 10000)
        run_events(0.1);
    if (without_value())
        throw std::runtime_error("bound labels without a value after 10 s");
    m.bound_rss = (rss_bytes() - rss0) / count;
    m.bound_heap = (heap_bytes() - heap0) / count;

    bound_window.reset();
    plain_window.reset();
    system.reset();
    run_events(0.1);
    return m;
}

gui_load::gui_load(const std::string& model, const unit_process& unit, int count, unsigned interval_ms)
    : pool_(std::make_unique<mirel::ResourcePool>()), system_(connectedSystem(model, unit)) {
    pool_->setSystem(system_.get(), 0);
    handler_ = new mirel::MirelObjectIntegrationHandler(pool_.get(), pool_.get());
    pool_->setIntegrationHandler(handler_);
    std::vector<MirelLabel*> labels;
    window_ = labelWindow(count, &labels);
    bindLabels(labels, interval_ms);
    clock_.start();
    arrival_ns_.assign(labels.size(), 0);
    // The labels count every value they receive and show; the age is taken
    // on one label in four, all alike, so that the probe's own receivers and
    // clock reads stay mostly out of the GUI thread's figure. Connected before
    // the labels are bound, so that an arrival is noted before its label can
    // show it.
    for (std::size_t i = 0; i < labels.size(); ++i) {
        auto* parameter = qobject_cast<mirel::VelicParameter*>(system_->findObject(labels[i]->objectName()));
        if (!parameter)
            throw std::runtime_error("no parameter " + labels[i]->objectName().toStdString());
        bound_.emplace_back(labels[i], parameter);
        if (i % k_aged_every != 0)
            continue;
        QObject::connect(parameter, qOverload<QVariant>(&mirel::VelicParameter::valueChanged),
                         [this, i] { arrival_ns_[i] = clock_.nsecsElapsed(); });
        QObject::connect(labels[i], &MirelLabel::valueShownChanged, [this, i] {
            if (recording_)
                ages_ms_.push_back(double(clock_.nsecsElapsed() - arrival_ns_[i]) / 1e6);
        });
    }
    mirel::MirelObjectIntegrationHandler::integrateTree(pool_.get(), window_.get());
    window_->show();
}

gui_load::~gui_load() {
    window_.reset();
    system_.reset();
    pool_.reset();
    run_events(0.05);
    mirel::VelicController::instance()->stop();
}

gui_figures gui_load::measure(double warmup, double window) {
    // The steady load, not the setting up: every label has its first value
    // (a thousand adds answered, first paints, glyphs cached) before the
    // warm-up starts.
    QElapsedTimer waited;
    waited.start();
    const auto without_value = [this] {
        return std::any_of(bound_.begin(), bound_.end(), [](const auto& b) { return b.first->text().isEmpty(); });
    };
    while (without_value() && waited.elapsed() < 10000)
        run_events(0.05);
    run_events(warmup);
    lag_probe probe;
    const quint64 before = MirelLabel::valuesReceivedCount(), shown_before = MirelLabel::valuesShownCount();
    ages_ms_.clear();
    recording_ = true;
    auto start = clock::now();
    const double cpu = thread_cpu_seconds();
    probe.start();
    run_events(window);
    gui_figures g;
    g.lag = probe.stop();
    const double cpu_s = thread_cpu_seconds() - cpu, seconds = seconds_since(start);
    recording_ = false;
    const quint64 delivered = MirelLabel::valuesReceivedCount() - before;
    g.widget_updates_per_s = double(delivered) / seconds;
    g.cpu_us_per_update = delivered ? cpu_s * 1e6 / double(delivered) : 0;
    g.shown_per_s = double(MirelLabel::valuesShownCount() - shown_before) / seconds;
    g.shown_age = percentiles(ages_ms_);
    return g;
}

int gui_load::stale_after_stop(unit_process& unit, double settle) {
    unit.stop_churn();
    run_events(settle);
    int stale = 0;
    for (const auto& [label, parameter] : bound_) {
        mirel::VelicRequestError error;
        const QVariant newest = parameter->readCachedValue(&error);
        if (!newest.isValid() || label->text() != label->textFor(newest))
            ++stale;
    }
    return stale;
}

lag_stats gui_load::measure_silent(unit_process& unit, double window) {
    run_events(0.3);
    if (unit.control("silent on") != "ok")
        throw std::runtime_error("the unit does not go silent");
    QTimer churn;
    bool hidden = false;
    QObject::connect(&churn, &QTimer::timeout, [&] {
        // What an operator does meanwhile: switches pages (every widget
        // unsubscribes, then subscribes again) and the pages read their values.
        hidden = !hidden;
        window_->setVisible(!hidden);
        for (QObject* object : system_->findChildren<QObject*>()) {
            if (auto* parameter = qobject_cast<mirel::VelicParameter*>(object))
                parameter->query();
        }
    });
    lag_probe probe;
    probe.start();
    churn.start(250);
    run_events(window);
    churn.stop();
    lag_stats s = probe.stop();
    if (unit.control("silent off") != "ok")
        throw std::runtime_error("the unit does not speak again");
    return s;
}

show_hide_figures measure_show_hide(const std::string& model, unit_process& unit, int count, int rounds) {
    show_hide_figures f;
    auto system = connectedSystem(model, unit);
    mirel::ResourcePool pool;
    pool.setSystem(system.get(), 0);
    auto* handler = new mirel::MirelObjectIntegrationHandler(&pool, &pool);
    pool.setIntegrationHandler(handler);

    // A shown window whose page of labels is hidden at first, as a page
    // behind a tab; showing the page shows (and binds) them all.
    const auto pageWindow = [&](auto* labels) {
        auto window = std::make_unique<QWidget>();
        auto* page = new QWidget(window.get());
        new QGridLayout(page);
        const int height = pageHeight(page, count);
        window->setFixedSize(1000, height);
        page->setGeometry(0, 0, 1000, height);
        page->hide();
        addLabels(page, count, labels);
        return window;
    };
    // GUI thread CPU of one show or hide, with what it posts (layout, paint).
    const auto timed = [](QWidget* page, bool visible) {
        const double cpu = thread_cpu_seconds();
        page->setVisible(visible);
        QCoreApplication::processEvents();
        return (thread_cpu_seconds() - cpu) * 1e3;
    };
    const auto rounds_of = [&](QWidget* page, double* show_ms, double* hide_ms, const auto& after_first_show) {
        std::vector<double> shows, hides;
        for (int r = 0; r < rounds; ++r) {
            shows.push_back(timed(page, true));
            if (r == 0)
                after_first_show();
            run_events(0.2);
            hides.push_back(timed(page, false));
            run_events(0.1);
        }
        *show_ms = median(shows);
        *hide_ms = median(hides);
    };

    std::vector<QLabel*> plain;
    auto plain_window = pageWindow(&plain);
    for (std::size_t i = 0; i < plain.size(); ++i)
        plain[i]->setText(QString::number(i * 7));
    plain_window->show();
    run_events(0.2);
    QWidget* plain_page = plain.front()->parentWidget();
    rounds_of(plain_page, &f.plain_show_ms, &f.plain_hide_ms, [] {});
    plain_window.reset();

    std::vector<MirelLabel*> bound;
    auto bound_window = pageWindow(&bound);
    bindLabels(bound, 50);
    bound_window->show();
    mirel::MirelObjectIntegrationHandler::integrateTree(&pool, bound_window.get());
    run_events(0.2);
    QWidget* bound_page = bound.front()->parentWidget();
    rounds_of(bound_page, &f.bound_show_ms, &f.bound_hide_ms, [&] {
        // Every label shown gets its value: the unit has its subscription.
        QElapsedTimer waited;
        waited.start();
        const auto without_value = [&] {
            return int(std::count_if(bound.begin(), bound.end(),
                                     [](MirelLabel* label) { return label->text().isEmpty(); }));
        };
        while (without_value() > 0 && waited.elapsed() < 2000)
            run_events(0.05);
        f.without_value = without_value();
    });
    bound_window.reset();
    system.reset();
    run_events(0.1);
    return f;
}

} // namespace bench
