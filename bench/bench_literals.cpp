// Literal parsing and formatting of the SDK's codec against the standard
// library's conversions and plain copies of the same bytes.
#include "table.h"

#include "value.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

namespace bench {
namespace {

// Items per second of `round` over `items` inputs, median of several runs.
template <class F> double rate(std::size_t items, int reps, double min_seconds, F round) {
    round(); // warm caches and the allocator
    std::vector<double> rates;
    for (int r = 0; r < reps; ++r)
        rates.push_back(double(items) / seconds_per_round(min_seconds, round));
    return median(rates);
}

// One round: f applied to every input, its results summed.
template <class T, class F> auto each(const std::vector<T>& inputs, F f) {
    return [&inputs, f] {
        std::size_t s = 0;
        for (const T& x : inputs)
            s += std::size_t(f(x));
        return s;
    };
}

struct inputs {
    std::vector<std::string> ints, reals, strings, base64;
    std::vector<std::string> raw_bytes; // what the base64 texts decode to
    std::vector<std::int32_t> int_values;
    std::vector<double> real_values;
};

inputs make_inputs(std::size_t n) {
    inputs in;
    std::mt19937_64 rng(42);
    char buf[64];
    for (std::size_t i = 0; i < n; ++i) {
        // magnitudes from one digit to ten
        std::int32_t v = std::int32_t(rng() >> (33 + i % 31));
        if (i % 2) v = -v;
        in.int_values.push_back(v);
        in.ints.emplace_back(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
    }
    std::uniform_real_distribution<double> mant(-1.0, 1.0);
    for (std::size_t i = 0; i < n; ++i) {
        double v = mant(rng) * std::pow(10.0, int(i % 13) - 6);
        in.real_values.push_back(v);
        if (i % 3 == 0) // short forms as a unit writes them, besides round-trip forms
            std::snprintf(buf, sizeof buf, "%.4g", v);
        else
            std::snprintf(buf, sizeof buf, "%.17g", v);
        in.reals.emplace_back(buf);
    }
    std::uniform_int_distribution<int> len(8, 80), byte(0, 255);
    for (std::size_t i = 0; i < n; ++i) {
        std::string raw;
        int l = len(rng);
        for (int k = 0; k < l; ++k) {
            int c = byte(rng);
            // text with an escape every 40 bytes or so: quotes, backslashes, line ends, control bytes
            if (c < 215)
                c = 'a' + c % 26;
            else if (c < 249)
                c = ' ';
            else if (c < 251)
                c = '"';
            else if (c < 252)
                c = '\\';
            else if (c < 254)
                c = '\n';
            else
                c = c % 32;
            raw.push_back(char(c));
        }
        d_value v;
        v.kind = D_STRING;
        v.content = raw;
        in.strings.push_back(velic::format_value(v, true));
        in.raw_bytes.push_back(raw);
    }
    std::uniform_int_distribution<int> blen(16, 1024);
    for (std::size_t i = 0; i < n / 4; ++i) {
        std::string raw;
        int l = blen(rng);
        for (int k = 0; k < l; ++k)
            raw.push_back(char(byte(rng)));
        in.base64.push_back("&" + velic::base64_encode(raw));
    }
    return in;
}

std::size_t total_size(const std::vector<std::string>& v) {
    std::size_t s = 0;
    for (auto& x : v)
        s += x.size();
    return s;
}

} // namespace

void run_literals(context& ctx) {
    std::fprintf(stderr, "literals ...\n");
    const std::size_t n = 4000;
    inputs in = make_inputs(n);
    const int reps = ctx.reps(5);
    const double t = ctx.quick ? 0.08 : 0.15;
    // Rates of the SDK and of the baseline over the same inputs, as a row;
    // with bytes > 0 in MB/s of literal text, else in items per second.
    auto compare = [&](const char* name, std::size_t items, double bytes, auto sdk_round, auto base_round) {
        double sdk = rate(items, reps, t, sdk_round), base = rate(items, reps, t, base_round);
        if (bytes > 0)
            ctx.add({name, sdk * bytes / double(items) / 1e6, base * bytes / double(items) / 1e6, "MB/s",
                     goal::at_least, 0.3, false});
        else
            ctx.add({name, sdk, base, "/s", goal::at_least, 0.3, false});
    };
    using str = std::string;

    compare("4 parse integer (vs from_chars)", n, 0,
            each(in.ints, [](const str& x) { return std::get<std::int32_t>(velic::parse_scalar(x, D_INT).content); }),
            each(in.ints, [](const str& x) {
                std::int32_t v = 0;
                std::from_chars(x.data(), x.data() + x.size(), v);
                return v;
            }));
    compare("4 parse real (vs from_chars)", n, 0,
            each(in.reals, [](const str& x) { return std::get<double>(velic::parse_scalar(x, D_REAL).content) > 0; }),
            each(in.reals, [](const str& x) {
                double v = 0;
                std::from_chars(x.data(), x.data() + x.size(), v);
                return v > 0;
            }));
    // Strings and binary: the baseline copies the literal's bytes into a new
    // string, the least any parser that returns an owned value must do.
    compare(
        "4 parse string with escapes (vs copy)", n, double(total_size(in.strings)),
        each(in.strings, [](const str& x) { return std::get<str>(velic::parse_scalar(x, D_STRING).content).size(); }),
        each(in.strings, [](const str& x) { return str(x.data() + 1, x.size() - 2).size(); }));
    const std::size_t nb = in.base64.size();
    compare(
        "4 parse base64 (vs copy)", nb, double(total_size(in.base64)),
        each(in.base64, [](const str& x) { return std::get<str>(velic::parse_scalar(x, D_BINARY).content).size(); }),
        each(in.base64, [](const str& x) { return str(x.data() + 1, x.size() - 1).size(); }));

    // Formatting, into one reused output string on both sides.
    std::vector<d_value> ivals(n), rvals(n), svals(n), bvals(nb);
    for (std::size_t i = 0; i < n; ++i) {
        d_value_set_int(&ivals[i], in.int_values[i]);
        d_value_set_real(&rvals[i], in.real_values[i]);
        svals[i].kind = D_STRING;
        svals[i].content = in.raw_bytes[i];
    }
    std::size_t binary_bytes = 0;
    for (std::size_t i = 0; i < nb; ++i) {
        bvals[i] = velic::parse_scalar(in.base64[i], D_BINARY);
        binary_bytes += std::get<str>(bvals[i].content).size();
    }
    str out;
    out.reserve(4096);
    auto sdk_format = [&out](const d_value& v) {
        out.clear();
        velic::format_value(out, v, true);
        return out.size();
    };
    auto copy = [&out](const str& bytes) {
        out.clear();
        out.append(bytes);
        return out.size();
    };
    char buf[64];
    compare("4 format integer (vs to_chars)", n, 0, each(ivals, sdk_format), each(in.int_values, [&](std::int32_t v) {
                out.clear();
                out.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
                return out.size();
            }));
    compare("4 format real (vs to_chars)", n, 0, each(rvals, sdk_format), each(in.real_values, [&](double v) {
                out.clear();
                out.append(buf, std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 17).ptr);
                return out.size();
            }));
    compare("4 format string with escapes (vs copy)", n, double(total_size(in.raw_bytes)), each(svals, sdk_format),
            each(in.raw_bytes, copy));
    std::vector<str> binary_raw;
    for (auto& v : bvals)
        binary_raw.push_back(std::get<str>(v.content));
    compare("4 format base64 (vs copy)", nb, double(binary_bytes), each(bvals, sdk_format), each(binary_raw, copy));
}

} // namespace bench
