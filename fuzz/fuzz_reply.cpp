// The command-line reader: the input arrives as several chunks cut at
// fuzzer-chosen points and goes through the chunk splitter; each reply seen
// with the prompt is read as an error reply and as values of a few types.
//
// Input: byte 0 = number of cuts (bits 0-2) and "first chunk not
// delivered" (bit 3, a serial link waiting for its first prompt); then one
// byte per cut (a position, scaled to the text); then the text.
#include "fuzz_support.h"
#include "model.h"
#include "telegram.h"
#include "value.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

using namespace velic;

namespace {

const std::vector<std::shared_ptr<d_type_t>>& reply_types() {
    static const std::vector<std::shared_ptr<d_type_t>> types = {
        fuzz::make_type(D_VOID),
        fuzz::make_type(D_BOOL),
        fuzz::make_type(D_INT),
        fuzz::make_type(D_REAL),
        fuzz::make_type(D_STRING),
        fuzz::make_type(D_BINARY),
        fuzz::make_type(D_ATOMIC, {D_INT, D_STRING, D_REAL, D_BINARY}),
        fuzz::make_type(D_COMPOUND),
    };
    return types;
}

void read_reply(const std::string& held) {
    std::string line = reply_line(held);
    FUZZ_CHECK(held.compare(0, line.size(), line) == 0);
    FUZZ_CHECK(line.empty() || !std::isspace(static_cast<unsigned char>(line.back())));

    int code = 0;
    std::string text;
    if (parse_error_reply(line, code, text)) {
        FUZZ_CHECK(line.size() >= 7);
        if (code == D_ERR_GENERIC) FUZZ_CHECK(text == line.substr(7) || text.size() < line.size());
        FUZZ_CHECK(text.size() < line.size());
        return;
    }
    FUZZ_CHECK(parse_for_type(line, nullptr).kind == D_ERROR);
    for (auto& t : reply_types()) {
        d_value v = parse_for_type(line, t.get());
        if (t->kind == D_ATOMIC || t->kind == D_COMPOUND) {
            FUZZ_CHECK(v.kind == D_ATOMIC);
            FUZZ_CHECK(std::get<std::vector<d_value>>(v.content).size() == t->members.size());
        } else {
            FUZZ_CHECK(v.kind == t->kind || v.kind == D_ERROR);
        }
        format_value(v, true);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::size_t cuts = data[0] & 7;
    bool greeting = (data[0] & 8) != 0;
    if (size < 1 + cuts) return 0;
    std::string_view text(reinterpret_cast<const char*>(data) + 1 + cuts, size - 1 - cuts);

    std::vector<std::size_t> at;
    for (std::size_t i = 0; i < cuts; ++i)
        at.push_back(text.size() * data[1 + i] / 255);
    at.push_back(text.size());
    std::sort(at.begin(), at.end());

    std::string held;
    std::size_t from = 0;
    bool deliver = !greeting;
    for (std::size_t to : at) {
        // Each chunk is copied so that reads past its end are caught.
        std::vector<char> chunk(text.begin() + from, text.begin() + to);
        from = to;
        auto sink = [&](const char* d, std::size_t n) {
            FUZZ_CHECK(n > 0);
            FUZZ_CHECK(text.find(std::string_view(d, n)) != std::string_view::npos);
        };
        bool prompt = split_received_chunk(chunk.data(), chunk.data() + chunk.size(), held, deliver, sink);
        if (!deliver) FUZZ_CHECK(held.empty());
        FUZZ_CHECK(held.size() <= text.size());
        if (prompt) {
            read_reply(held);
            held.clear(); // the next request starts with an empty held line
            deliver = true;
        }
    }
    return 0;
}
