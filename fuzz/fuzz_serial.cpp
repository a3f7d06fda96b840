// The serial settings reader and the echo remover. Input: the sent telegram
// text, a NUL byte, then the received chunk (without a NUL the whole input
// is the chunk and nothing was sent). Both parts are also read as settings.
#include "exchange.h"
#include "fuzz_support.h"
#include "serial_link.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using namespace velic;

namespace {

void check_settings(const std::string& text) {
    auto s = parse_serial_settings(text);
    if (!s) return;
    FUZZ_CHECK(s->data_bits >= 5 && s->data_bits <= 8);
    FUZZ_CHECK(s->parity == 'N' || s->parity == 'O' || s->parity == 'E');
    FUZZ_CHECK(s->stop_bits == "1" || s->stop_bits == "1.5" || s->stop_bits == "2");
    std::string back = std::to_string(s->data_bits) + s->parity + s->stop_bits;
    if (s->flow) {
        FUZZ_CHECK(*s->flow == "no" || *s->flow == "sw" || *s->flow == "hw");
        back += "," + *s->flow;
    }
    FUZZ_CHECK(back == text); // every accepted text reads back as written
}

std::size_t echo(std::string sent, const std::string& chunk, bool& mismatch) {
    std::vector<char> copy(chunk.begin(), chunk.end()); // exact size: reads past the end are caught
    std::size_t i = remove_echo(sent, copy.data(), copy.size(), mismatch);
    FUZZ_CHECK(i <= chunk.size());
    if (mismatch) FUZZ_CHECK(sent.empty());
    return i;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    std::size_t nul = input.find('\0');
    std::string sent = nul == std::string::npos ? std::string() : input.substr(0, nul);
    std::string chunk = nul == std::string::npos ? input : input.substr(nul + 1);
    check_settings(sent);
    check_settings(chunk);

    bool mismatch = false;
    echo(sent, chunk, mismatch);

    // The unit echoes each complete line with CR LF before its own text: all
    // of the echo goes, and the line not yet complete stays expected.
    std::size_t last_lf = sent.rfind('\n');
    std::string echoed;
    bool usable = true;
    for (std::size_t from = 0; last_lf != std::string::npos && from <= last_lf;) {
        std::size_t lf = sent.find('\n', from);
        std::string line = sent.substr(from, lf - from);
        if (!line.empty() && line[0] == '\r') usable = false; // would be taken for the previous line's end
        if (!line.empty()) echoed += line + "\r\n";
        from = lf + 1;
    }
    std::size_t own = chunk.find_first_not_of("\r\n");
    std::string reply = own == std::string::npos ? std::string() : chunk.substr(own);
    if (usable) {
        std::string left = sent;
        std::string full = echoed + reply;
        std::vector<char> copy(full.begin(), full.end());
        std::size_t i = remove_echo(left, copy.data(), copy.size(), mismatch);
        FUZZ_CHECK(!mismatch);
        FUZZ_CHECK(i == echoed.size());
        FUZZ_CHECK(left == (last_lf == std::string::npos ? sent : sent.substr(last_lf + 1)));
    }
    return 0;
}
