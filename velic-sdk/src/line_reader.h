// Cuts a byte stream into lines; the monitoring line reads its pushes with
// it.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <utility>

namespace velic {

// A single line of the unit's text never needs more; a longer one is a
// fault of the unit, not a reply to wait for.
constexpr std::size_t k_max_line = std::size_t(16) << 20;

// Cuts a byte stream into lines (each with its LF), looking at every byte
// once. A line longer than the limit is dropped whole and counted.
class line_reader {
public:
    explicit line_reader(std::size_t max_line = k_max_line) : max_(max_line) {}
    template <class F> void feed(const char* data, std::size_t n, F&& on_line);
    // Lines dropped for their length since the last call.
    std::size_t take_dropped() { return std::exchange(dropped_, 0); }

private:
    std::size_t max_;
    std::string partial_;
    bool skipping_ = false; // inside a line that was too long
    std::size_t dropped_ = 0;
};

template <class F> void line_reader::feed(const char* data, std::size_t n, F&& on_line) {
    const char* end = data + n;
    while (data < end) {
        const char* lf = static_cast<const char*>(std::memchr(data, '\n', std::size_t(end - data)));
        const char* stop = lf ? lf + 1 : end;
        if (!skipping_) {
            if (partial_.empty() && lf) {
                on_line(data, std::size_t(stop - data)); // the common case: no copy
            } else {
                partial_.append(data, std::size_t(stop - data));
                if (lf) {
                    on_line(partial_.data(), partial_.size());
                    partial_.clear();
                    if (partial_.capacity() > 65536) std::string().swap(partial_);
                } else if (partial_.size() > max_) {
                    skipping_ = true;
                    ++dropped_;
                    std::string().swap(partial_);
                }
            }
        } else if (lf) {
            skipping_ = false;
        }
        data = stop;
    }
}

} // namespace velic
