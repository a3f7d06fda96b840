// One line of the monitoring line read as a pushed telegram, by a fresh
// telegram and by one kept from input to input; a value telegram's value
// text is then read for a few parameter types, as a subscription does.
#include "fuzz_support.h"
#include "model.h"
#include "telegram.h"
#include "value.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

using namespace velic;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::vector<std::shared_ptr<d_type_t>> types = {
        fuzz::make_type(D_BOOL),   fuzz::make_type(D_INT),    fuzz::make_type(D_REAL),
        fuzz::make_type(D_STRING), fuzz::make_type(D_BINARY), fuzz::make_type(D_ATOMIC, {D_INT, D_STRING, D_REAL}),
    };
    std::string line(reinterpret_cast<const char*>(data), size);

    // A name longer than the line cannot come from it: it tells an invalid
    // telegram (fields other than code and text untouched) from the unit's
    // own error -2.
    const std::string untouched(line.size() + 1, 'u');
    monitor_telegram t;
    t.name = untouched;
    parse_pushed_telegram(line, t);
    // A telegram kept from input to input, as a subscription keeps it, reads
    // the same: the minute its stamp reader remembers changes nothing.
    static monitor_telegram kept;
    parse_pushed_telegram(line, kept);
    FUZZ_CHECK(kept.code == t.code && kept.error_text == t.error_text);
    if (t.name != untouched)
        FUZZ_CHECK(kept.stamp == t.stamp && kept.name == t.name && kept.value_text == t.value_text);
    if (t.name == untouched) {
        FUZZ_CHECK(t.code == D_ERR_PARSE);
        FUZZ_CHECK(t.error_text == "Invalid telegram received: " + line);
        FUZZ_CHECK(t.stamp == no_time && t.value_text.empty());
        return 0;
    }
    FUZZ_CHECK(!t.name.empty());
    FUZZ_CHECK(t.stamp != no_time);
    FUZZ_CHECK(line.find(t.name) != std::string::npos);
    if (t.code != 0) {
        FUZZ_CHECK(!t.error_text.empty());
        FUZZ_CHECK(t.value_text.empty());
        return 0;
    }
    FUZZ_CHECK(t.error_text.empty());
    FUZZ_CHECK(!t.value_text.empty());
    for (auto& type : types) {
        d_value v = parse_for_type(t.value_text, type.get(), t.stamp);
        FUZZ_CHECK(v.stamp == t.stamp);
        stamp_value(v, t.stamp);
        format_value(v, true);
    }
    return 0;
}
