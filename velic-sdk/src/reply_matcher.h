// When a read of the command line is complete.
#pragma once

#include <boost/asio/buffers_iterator.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>

#include <algorithm>
#include <utility>

namespace velic {

// A reply read ends where the received text ends with the prompt "> ", or
// after its last complete line. The read that waits for the greeting (or a
// recovery) ends after the first "\n> ".
struct reply_matcher {
    using iterator = boost::asio::buffers_iterator<boost::asio::streambuf::const_buffers_type>;
    bool greeting;
    std::pair<iterator, bool> operator()(iterator begin, iterator end) const {
        // The next search starts where this one says; it keeps the last
        // characters that may begin a prompt split across reads.
        auto keep = [&](std::ptrdiff_t n) { return std::make_pair(end - std::min(n, end - begin), false); };
        if (greeting) {
            static const char pattern[] = "\n> ";
            auto it = std::search(begin, end, pattern, pattern + 3);
            return it == end ? keep(2) : std::make_pair(it + 3, true);
        }
        if (end - begin >= 2 && *(end - 2) == '>' && *(end - 1) == ' ') return {end, true};
        for (iterator it = end; it != begin;) {
            --it;
            if (*it == '\n') return {it + 1, true};
        }
        return keep(1);
    }
};

} // namespace velic

namespace boost::asio {
template <> struct is_match_condition<velic::reply_matcher> : public std::true_type {};
} // namespace boost::asio
