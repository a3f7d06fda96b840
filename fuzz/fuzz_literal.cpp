// Value literals of every kind: the first byte picks the kind (0..7), the
// rest is the literal. Valid values must format to text that reads back as
// the same value.
#include "fuzz_support.h"
#include "model.h"
#include "telegram.h"
#include "value.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

using namespace velic;

namespace {

// Kinds 6 and 7 read through a type, as replies of list-valued parameters do.
const d_type_t* list_type(int kind) {
    static auto atomic = fuzz::make_type(D_ATOMIC, {D_INT, D_STRING, D_REAL, D_BINARY, D_BOOL, D_VOID});
    static auto compound = fuzz::make_type(D_COMPOUND, {D_REAL, D_INT});
    return kind == D_ATOMIC ? atomic.get() : compound.get();
}

d_value parse(std::string_view text, int kind) {
    return kind >= D_ATOMIC ? parse_for_type(text, list_type(kind)) : parse_scalar(text, kind);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    int kind = data[0] % 8;
    std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

    d_value v = parse(text, kind);
    if (kind <= D_BINARY) FUZZ_CHECK(v.kind == kind || v.kind == D_ERROR);
    if (kind == D_ATOMIC || kind == D_COMPOUND) FUZZ_CHECK(v.kind == D_ATOMIC);
    if (v.kind == D_ERROR) FUZZ_CHECK(v.error_code() == D_ERR_PARSE && !v.error_text().empty());

    std::string quoted = format_value(v, true);
    std::string bare = format_value(v, false);
    if (v.kind == D_STRING) FUZZ_CHECK(quoted == "\"" + bare + "\"");
    // a list with an element that has no literal (an unreadable one) makes no text at all
    if (v.kind == D_ATOMIC) FUZZ_CHECK(has_literal(v) ? quoted == "(" + bare + ")" : quoted.empty() && bare.empty());

    if (!fuzz::has_exact_format(v)) return 0;
    d_value back = parse(quoted, kind);
    if (!fuzz::same_value(v, back)) {
        std::fprintf(stderr, "kind %d: '%s' does not read back (got '%s')\n", kind, quoted.c_str(),
                     format_value(back, true).c_str());
        FUZZ_CHECK(!"format then parse gives the same value");
    }
    return 0;
}
