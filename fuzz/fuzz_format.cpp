// The value formatter and the telegram builders on nested values: a value
// with no literal anywhere in it makes no text at all, and what is written
// is one balanced telegram line. The input bytes are read as a value tree:
// each node takes one byte for its kind (and a size or a payload after it).
#include "fuzz_support.h"
#include "model.h"
#include "telegram.h"
#include "value.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using namespace velic;

namespace {

struct reader {
    const std::uint8_t* p;
    const std::uint8_t* end;
    int byte() { return p < end ? *p++ : 0; }
};

d_value read_value(reader& r, int depth) {
    d_value v;
    int b = r.byte();
    switch (b % 11) {
    case 0: break; // empty
    case 1: v.kind = D_VOID; break;
    case 2: d_value_set_bool(&v, b & 0x80); break;
    case 3: d_value_set_int(&v, (r.byte() << 8 | r.byte()) - 32768); break;
    case 4: {
        static const double reals[] = {0.0, -1.5, 1e300, 3.25, -0.0, 1e-310};
        d_value_set_real(&v, reals[r.byte() % 6]);
        break;
    }
    case 5:
    case 6: {
        std::string s;
        for (int n = r.byte() % 8; n > 0; --n) s.push_back(char(r.byte()));
        v.kind = b % 11 == 5 ? D_STRING : D_BINARY;
        v.content = s;
        break;
    }
    case 7: v = make_error(-(r.byte() % 30), "e"); break;
    case 8: v.kind = D_COMPOUND; break;
    case 9: v.kind = 9 + r.byte(); break; // out of range
    default: {
        v.kind = D_ATOMIC;
        std::vector<d_value> elements;
        if (depth < 6)
            for (int n = r.byte() % 5; n > 0; --n) elements.push_back(read_value(r, depth + 1));
        v.content = std::move(elements);
    }
    }
    return v;
}

bool balanced(std::string_view text) {
    int open = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (in_string) {
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
            continue;
        }
        if (c == '"') in_string = true;
        if (c == '(') ++open;
        if (c == ')' && --open < 0) return false;
        if (c == '<' || c == '\n') return false; // no placeholder, no second line
    }
    return open == 0 && !in_string;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    reader r{data, data + size};
    d_value v = read_value(r, 0);

    for (bool quoted : {true, false}) {
        std::string out = "x";
        bool ok = format_value(out, v, quoted);
        FUZZ_CHECK(ok == has_literal(v));
        if (!ok) FUZZ_CHECK(out == "x");
        if (ok && quoted) FUZZ_CHECK(balanced(std::string_view(out).substr(1)));
    }

    // The builders: all of a telegram or nothing of it.
    static auto point = fuzz::make_type(D_ATOMIC, {D_INT, D_STRING, D_REAL});
    std::string out = "x";
    bool ok = telegram::param_set(out, "p", v);
    FUZZ_CHECK(ok == has_literal(v));
    if (ok) {
        FUZZ_CHECK(out.rfind("x(param-set! 'p ", 0) == 0 && out.back() == '\n');
        FUZZ_CHECK(balanced(std::string_view(out).substr(1, out.size() - 2)));
    } else {
        FUZZ_CHECK(out == "x");
    }
    if (fits_type(v, point.get())) FUZZ_CHECK(v.kind == D_ATOMIC && std::get<std::vector<d_value>>(v.content).size() == 3);
    if (fits_type(v, point.get()) || fits_type(v, nullptr)) FUZZ_CHECK(has_literal(v));

    out = "x";
    ok = telegram::exec(out, "c", v, 0, std::string_view());
    bool has_args = v.kind != D_EMPTY && v.kind != D_VOID;
    FUZZ_CHECK(ok == (!has_args || has_literal(v)));
    if (ok) {
        FUZZ_CHECK(out.rfind("x(exec 'c", 0) == 0 && out.back() == '\n');
        FUZZ_CHECK(balanced(std::string_view(out).substr(1, out.size() - 2)));
    } else {
        FUZZ_CHECK(out == "x");
    }
    return 0;
}
