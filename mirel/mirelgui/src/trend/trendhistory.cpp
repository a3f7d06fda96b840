/*
 * Keeps one parameter's samples as 32-bit millisecond offsets from a base time, in a raw deque
 * plus three bucket levels (1 s, 10 s, 60 s) that every append updates together. offsetOf forces
 * times to be non-decreasing and moves the base forward before offsets near 2^31 ms; trim then
 * drops samples by count and by age, and buckets only by age. decimate picks the raw samples or a
 * bucket level from the column width and feeds the entries in time order to ColumnWriter, which
 * folds them into per-column minimum/maximum points and NaN breaks.
 */
#include "trendhistory.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace mirel {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Offsets are rebased long before they could overflow 32 bits.
constexpr qint64 kRebaseAfterMs = 1LL << 31;
// A multiple of every bucket length, so buckets keep their bounds on a rebase.
constexpr qint64 kRebaseStepMs = 60000;

// Collects entries into screen columns and writes each column's minimum and
// maximum (in the order they occurred) and the breaks of the line.
class ColumnWriter {
public:
    // columns must be at least 1, or the clamp in columnOf has an upper bound below 0; decimate
    // returns early for columns <= 0.
    ColumnWriter(QVector<QPointF>* out, qint64 from_ms, double column_ms, int columns)
        : _out(out), _from(from_ms), _column_ms(column_ms), _columns(columns) {}

    // lo_first says whether lo occurred before hi inside this one entry; it is used only when the
    // entry opens a column.
    void value(qint64 time_ms, double lo, double hi, bool lo_first) {
        enter(time_ms);
        if (!_has) {
            _min = lo;
            _max = hi;
            _min_first = lo_first;
            _has = true;
            return;
        }
        if (lo < _min) {
            _min = lo;
            _min_first = false; // the new minimum came after the maximum so far
        }
        if (hi > _max) {
            _max = hi;
            _min_first = true;
        }
    }

    // Closes the current column, then adds a NaN point at that column's centre, unless the output
    // is empty or already ends in a NaN, so the line never starts with a break and never holds two
    // breaks in a row.
    void gap(qint64 time_ms) {
        enter(time_ms);
        flush();
        if (!_out->isEmpty() && !std::isnan(_out->last().y()))
            _out->append(QPointF(x(), kNaN));
    }

    void finish() { flush(); }

private:
    int columnOf(qint64 time_ms) const {
        // Times outside the window clamp to the first or last column. Example: from 0, column_ms
        // 250, time 600 gives column 2, drawn at x = (2 + 0.5) * 250 = 625.
        const int c = int(double(time_ms - _from) / _column_ms);
        return std::clamp(c, 0, _columns - 1);
    }
    double x() const { return double(_from) + (_column + 0.5) * _column_ms; }
    void enter(qint64 time_ms) {
        const int c = columnOf(time_ms);
        if (c != _column) {
            flush();
            _column = c;
        }
    }
    void flush() {
        if (!_has)
            return;
        // A column holding one value, or only equal values, gives a single point instead of a flat
        // pair.
        if (_min == _max) {
            _out->append(QPointF(x(), _min));
        } else if (_min_first) {
            _out->append(QPointF(x(), _min));
            _out->append(QPointF(x(), _max));
        } else {
            _out->append(QPointF(x(), _max));
            _out->append(QPointF(x(), _min));
        }
        _has = false;
    }

    QVector<QPointF>* _out;
    qint64 _from;
    double _column_ms;
    int _columns;
    // -1 matches no real column, so the first entry always opens a column.
    int _column = -1;
    bool _has = false;
    bool _min_first = true;
    double _min = 0;
    double _max = 0;
};

} // namespace

// The age is raised to at least 1000 ms and the capacity to at least 2 samples.
TrendHistory::TrendHistory(qint64 max_age_ms, std::size_t raw_capacity)
    : _max_age_ms(std::max<qint64>(max_age_ms, 1000)), _raw_capacity(std::max<std::size_t>(raw_capacity, 2)),
      _levels{{Level{1000, {}}, Level{10000, {}}, Level{60000, {}}}} {}

quint32 TrendHistory::offsetOf(qint64 time_ms) {
    if (_base < 0) {
        // Bucket bounds on whole minutes of the epoch.
        _base = time_ms - time_ms % kRebaseStepMs;
        _last_offset = quint32(time_ms - _base);
        return _last_offset;
    }
    // Clamping to the last stored time keeps offsets non-decreasing, which the binary searches
    // over _raw and the back-only bucket updates in bucketAt rely on.
    time_ms = std::max(time_ms, _base + qint64(_last_offset));
    if (time_ms - _base >= kRebaseAfterMs) {
        // Trimming first makes the oldest remaining sample the rebase point. The new base is the
        // last whole step from the old base at or before that sample, so no kept sample gets a
        // negative offset.
        trim();
        const qint64 oldest = _raw.empty() ? time_ms : timeOf(_raw.front().offset_ms);
        rebase(oldest - (oldest - _base) % kRebaseStepMs);
    }
    _last_offset = quint32(time_ms - _base);
    return _last_offset;
}

void TrendHistory::rebase(qint64 new_base) {
    const qint64 delta = new_base - _base;
    if (delta <= 0)
        return;
    // Samples older than the new base are dropped before the subtraction, which would otherwise
    // wrap their unsigned offsets.
    while (!_raw.empty() && _raw.front().offset_ms < delta)
        _raw.pop_front();
    for (Sample& s : _raw)
        s.offset_ms -= quint32(delta);
    for (Level& level : _levels) {
        // Exact division, since delta is always a multiple of the rebase step and so of every
        // bucket length.
        const quint32 shift = quint32(delta / level.bucket_ms);
        while (!level.buckets.empty() && level.buckets.front().index < shift)
            level.buckets.pop_front();
        for (Bucket& b : level.buckets)
            b.index -= shift;
    }
    _last_offset = _last_offset > delta ? quint32(_last_offset - delta) : 0;
    _base = new_base;
}

TrendHistory::Bucket& TrendHistory::bucketAt(Level& level, quint32 offset) {
    // Offsets only grow, so a sample is either in the newest bucket or opens a new one at the
    // back. Example: offset 12,345 falls in buckets 12, 1 and 0 of the three levels.
    const quint32 index = quint32(offset / level.bucket_ms);
    if (level.buckets.empty() || level.buckets.back().index != index)
        level.buckets.push_back(Bucket{index, std::numeric_limits<float>::infinity(),
                                       -std::numeric_limits<float>::infinity(), 0});
    return level.buckets.back();
}

void TrendHistory::append(qint64 time_ms, double value) {
    // A NaN value is stored as a gap, never as a sample.
    if (std::isnan(value)) {
        appendGap(time_ms);
        return;
    }
    const quint32 offset = offsetOf(time_ms);
    const float v = float(value);
    _raw.push_back(Sample{offset, v});
    for (Level& level : _levels) {
        Bucket& b = bucketAt(level, offset);
        b.min = std::min(b.min, v);
        b.max = std::max(b.max, v);
        // A value after a gap in the same bucket clears EndsInGap but leaves HasGap, which
        // decimate reads as a break before the bucket's values.
        b.flags = quint8((b.flags | HasValues) & ~EndsInGap);
    }
    trim();
}

void TrendHistory::appendGap(qint64 time_ms) {
    // A leading gap is therefore never stored, and repeated gaps collapse into one.
    if (_raw.empty() || std::isnan(_raw.back().value))
        return; // nothing to break, or already broken
    const quint32 offset = offsetOf(time_ms);
    _raw.push_back(Sample{offset, std::numeric_limits<float>::quiet_NaN()});
    for (Level& level : _levels) {
        Bucket& b = bucketAt(level, offset);
        b.flags |= HasGap | EndsInGap;
    }
    trim();
}

void TrendHistory::trim() {
    if (_raw.empty())
        return;
    // Age is measured from the newest stored time, not the clock, so an idle history keeps its
    // last span.
    const qint64 cutoff = timeOf(_last_offset) - _max_age_ms;
    while (_raw.size() > _raw_capacity || (!_raw.empty() && timeOf(_raw.front().offset_ms) < cutoff))
        _raw.pop_front();
    for (Level& level : _levels) {
        // A bucket goes only once its end is at or before the cutoff; one that straddles the
        // cutoff stays.
        while (!level.buckets.empty() &&
               _base + (qint64(level.buckets.front().index) + 1) * level.bucket_ms <= cutoff)
            level.buckets.pop_front();
    }
}

int TrendHistory::levelFor(double column_ms) const {
    // Returns the coarsest level whose bucket fits in one column. Example: 15,000 ms columns give
    // 2 (10 s buckets); 500 ms columns give 0 (raw samples).
    for (int i = int(_levels.size()) - 1; i >= 0; --i) {
        if (double(_levels[std::size_t(i)].bucket_ms) <= column_ms)
            return i + 1;
    }
    return 0;
}

QVector<QPointF> TrendHistory::decimate(qint64 from_ms, qint64 to_ms, int columns) const {
    QVector<QPointF> out;
    if (_raw.empty() || columns <= 0 || to_ms <= from_ms)
        return out;
    const double column_ms = double(to_ms - from_ms) / columns;
    ColumnWriter writer(&out, from_ms, column_ms, columns);
    const int level = levelFor(column_ms);
    if (level == 0) {
        // A start before the base clamps to offset 0, the front of the deque.
        const qint64 lo = std::max<qint64>(from_ms - _base, 0);
        auto it = std::lower_bound(_raw.begin(), _raw.end(), lo,
                                   [](const Sample& s, qint64 offset) { return qint64(s.offset_ms) < offset; });
        for (; it != _raw.end() && timeOf(it->offset_ms) < to_ms; ++it) {
            const qint64 t = timeOf(it->offset_ms);
            if (std::isnan(it->value))
                writer.gap(t);
            else
                writer.value(t, it->value, it->value, true);
        }
    } else {
        const Level& l = _levels[std::size_t(level - 1)];
        // The bucket holding from_ms is included even if it starts earlier; its start time clamps
        // into column 0.
        const qint64 first = std::max<qint64>((from_ms - _base) / l.bucket_ms, 0);
        auto it = std::lower_bound(l.buckets.begin(), l.buckets.end(), first,
                                   [](const Bucket& b, qint64 index) { return qint64(b.index) < index; });
        for (; it != l.buckets.end(); ++it) {
            const qint64 t = _base + qint64(it->index) * l.bucket_ms;
            if (t >= to_ms)
                break;
            const bool gap_after = it->flags & EndsInGap;
            // A bucket keeps no order between its values and its gaps, so a bucket ending in a gap
            // draws the break after its values and any other gap draws it before them.
            const bool gap_before = (it->flags & HasGap) && !gap_after;
            if (gap_before)
                writer.gap(t);
            if (it->flags & HasValues)
                writer.value(t, it->min, it->max, true);
            if (gap_after)
                writer.gap(t);
        }
    }
    // Without this the last column's points would never be written.
    writer.finish();
    return out;
}

void TrendHistory::forEachSample(qint64 from_ms, qint64 to_ms, const std::function<void(qint64, double)>& f) const {
    if (_raw.empty() || to_ms < from_ms)
        return;
    const qint64 lo = std::max<qint64>(from_ms - _base, 0);
    auto it = std::lower_bound(_raw.begin(), _raw.end(), lo,
                               [](const Sample& s, qint64 offset) { return qint64(s.offset_ms) < offset; });
    // The end bound is inclusive here, unlike the half-open span of decimate.
    for (; it != _raw.end() && timeOf(it->offset_ms) <= to_ms; ++it)
        f(timeOf(it->offset_ms), std::isnan(it->value) ? kNaN : double(it->value));
}

std::pair<std::size_t, std::size_t> TrendHistory::sampleRange(qint64 from_ms, qint64 to_ms) const {
    // An end before the base would give a negative offset, so it returns the empty range directly.
    if (_raw.empty() || to_ms < from_ms || to_ms < _base)
        return {0, 0};
    auto by_offset = [](const Sample& s, qint64 offset) { return qint64(s.offset_ms) < offset; };
    auto first = std::lower_bound(_raw.begin(), _raw.end(), std::max<qint64>(from_ms - _base, 0), by_offset);
    // Searching for to_ms - _base + 1 makes to_ms itself inclusive.
    auto last = std::lower_bound(first, _raw.end(), to_ms - _base + 1, by_offset);
    return {std::size_t(first - _raw.begin()), std::size_t(last - _raw.begin())};
}

double TrendHistory::sampleValue(std::size_t i) const {
    // i must be below sampleCount(), such as an index inside a range from sampleRange.
    return std::isnan(_raw[i].value) ? kNaN : double(_raw[i].value);
}

// -1 means there are no samples.
qint64 TrendHistory::firstTime() const { return _raw.empty() ? -1 : timeOf(_raw.front().offset_ms); }

qint64 TrendHistory::lastTime() const { return _raw.empty() ? -1 : timeOf(_raw.back().offset_ms); }

double TrendHistory::lastValue() const {
    return _raw.empty() || std::isnan(_raw.back().value) ? kNaN : double(_raw.back().value);
}

// Counts element sizes only, not the deques' own allocation overhead.
std::size_t TrendHistory::memoryBytes() const {
    std::size_t bytes = _raw.size() * sizeof(Sample);
    for (const Level& level : _levels)
        bytes += level.buckets.size() * sizeof(Bucket);
    return bytes;
}

} // namespace mirel
