// The token splitter: tokens are non-empty pieces of the text, in order,
// never blank-only, and only blanks lie between them.
#include "fuzz_support.h"
#include "telegram.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using namespace velic;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A copy of exactly the input's size, so that reads past it are caught.
    std::vector<char> buffer(data, data + size);
    std::string_view text(buffer.data(), buffer.size());

    auto tokens = split_tokens(text);
    const char* pos = text.data();
    const char* end = text.data() + text.size();
    for (std::string_view t : tokens) {
        FUZZ_CHECK(!t.empty());
        FUZZ_CHECK(t.data() >= pos && t.data() + t.size() <= end);
        for (const char* c = pos; c < t.data(); ++c)
            FUZZ_CHECK(*c == ' ');
        FUZZ_CHECK(t.find_first_not_of(' ') != std::string_view::npos);
        FUZZ_CHECK(t.front() != ' ');
        pos = t.data() + t.size();
    }
    for (const char* c = pos; c < end; ++c)
        FUZZ_CHECK(*c == ' ');

    // The class used directly gives the same tokens and then stays at the end.
    token_splitter s(text);
    std::string_view t;
    for (std::string_view expected : tokens) {
        FUZZ_CHECK(s.next(t));
        FUZZ_CHECK(t.data() == expected.data() && t.size() == expected.size());
    }
    FUZZ_CHECK(!s.next(t));
    FUZZ_CHECK(!s.next(t));
    return 0;
}
