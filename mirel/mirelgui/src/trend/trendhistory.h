#pragma once

#include <QPointF>
#include <QVector>
#include <QtGlobal>

#include <array>
#include <cstddef>
#include <deque>
#include <functional>
#include <utility>

namespace mirel {

// The values of one parameter over time, for a strip chart. Raw samples sit
// in a ring (bounded in count and in age); summaries per 1 s, 10 s and 60 s
// bucket (minimum, maximum, gaps) are kept beside them, so that drawing a
// span reads at most about ten entries per screen column whatever the span
// and the update rate. Values are kept as single-precision floats (7
// significant digits, plenty for a plot) with a 32-bit time offset, 8 bytes
// a sample. A gap (link down, failed read) breaks the line.
class TrendHistory {
public:
    static constexpr qint64 kDefaultMaxAgeMs = 24LL * 3600 * 1000;
    // 24 h at 10 Hz.
    static constexpr std::size_t kDefaultRawCapacity = 24u * 3600 * 10;

    explicit TrendHistory(qint64 max_age_ms = kDefaultMaxAgeMs, std::size_t raw_capacity = kDefaultRawCapacity);

    // Time in ms since the epoch; an earlier time than the last one is taken
    // as the last one (stamps of replies and pushes may cross).
    void append(qint64 time_ms, double value);
    void appendGap(qint64 time_ms);

    // The line over [from_ms, to_ms) drawn in `columns` columns: per column
    // its minimum and maximum in time order (x in ms since the epoch), and a
    // point with a NaN y wherever the line breaks.
    QVector<QPointF> decimate(qint64 from_ms, qint64 to_ms, int columns) const;
    // The summary level decimate() reads for columns of `column_ms`: 0 the
    // raw samples, 1..3 the 1 s, 10 s and 60 s buckets.
    int levelFor(double column_ms) const;

    // Raw samples in [from_ms, to_ms] in time order; a gap has a NaN value.
    void forEachSample(qint64 from_ms, qint64 to_ms, const std::function<void(qint64, double)>& f) const;
    // The indexes [first, second) of the raw samples in [from_ms, to_ms], for
    // a merge of several histories; sampleTime/sampleValue read one of them.
    std::pair<std::size_t, std::size_t> sampleRange(qint64 from_ms, qint64 to_ms) const;
    qint64 sampleTime(std::size_t i) const { return timeOf(_raw[i].offset_ms); }
    double sampleValue(std::size_t i) const;

    bool isEmpty() const { return _raw.empty(); }
    std::size_t sampleCount() const { return _raw.size(); }
    qint64 firstTime() const;
    qint64 lastTime() const;
    // NaN when the last entry is a gap or there is none.
    double lastValue() const;
    // Bytes held by the samples and summaries (for the memory budget).
    std::size_t memoryBytes() const;

private:
    struct Sample {
        quint32 offset_ms;
        float value;
    };
    enum BucketFlags : quint8 { HasValues = 1, HasGap = 2, EndsInGap = 4 };
    struct Bucket {
        quint32 index;
        float min;
        float max;
        quint8 flags;
    };
    struct Level {
        qint64 bucket_ms;
        std::deque<Bucket> buckets;
    };

    quint32 offsetOf(qint64 time_ms);
    void rebase(qint64 new_base);
    void trim();
    Bucket& bucketAt(Level& level, quint32 offset);
    qint64 timeOf(quint32 offset) const { return _base + offset; }

    qint64 _max_age_ms;
    std::size_t _raw_capacity;
    qint64 _base = -1;
    quint32 _last_offset = 0;
    std::deque<Sample> _raw;
    std::array<Level, 3> _levels;
};

} // namespace mirel
