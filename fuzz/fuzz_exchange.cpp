// The command-line exchange, driven by events the fuzzer picks: chunks of
// reply text, write completions, deadlines, cancels and new requests, on
// the TCP or the serial line. Every request finishes at most once, a reply
// is only ever the text of one line, and the exchange takes a new request
// whenever it says it is ready.
//
// Input: byte 0 = serial line (bit 0); byte 1 = the longest line allowed
// (64 + byte); then events: one byte each, its top three bits the kind and
// its low five a length (for received text, that many bytes follow).
#include "exchange.h"
#include "fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

using namespace velic;
using std::chrono::milliseconds;

namespace {

struct fuzz_req : d_req {
    fuzz_req() : d_req(D_REQ_GET, nullptr) {}
    void write_telegram(std::string&) override {}
    void handle_reply(std::string_view) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    exchange_options opt;
    opt.echo = opt.recover = (data[0] & 1) != 0;
    opt.max_line = 64 + data[1];
    command_exchange ex(opt);
    steady_time now{};
    std::map<const d_req*, int> finished;
    std::shared_ptr<d_req> current;
    auto take = [&](exchange_actions a) {
        if (a.finish != exchange_actions::end::none && a.req) {
            FUZZ_CHECK(++finished[a.req.get()] == 1);
            if (a.finish == exchange_actions::end::reply) FUZZ_CHECK(a.reply.find('\n') == std::string::npos);
        }
        for (auto& o : a.output) FUZZ_CHECK(!o.empty());
    };
    take(ex.open(nullptr, "", milliseconds(1000), now));
    take(ex.received("\n> ", 3));
    const std::uint8_t* p = data + 2;
    const std::uint8_t* end = data + size;
    while (p < end) {
        std::uint8_t op = *p++;
        std::size_t n = op & 31;
        switch (op >> 5) {
        case 0:
        case 1:
        case 2: {
            n = std::min<std::size_t>(n, std::size_t(end - p));
            std::string chunk(reinterpret_cast<const char*>(p), n); // exact size: reads past the end are caught
            p += n;
            take(ex.received(chunk.data(), chunk.size()));
            break;
        }
        case 3: take(ex.written(n ? "Broken pipe" : "", now)); break;
        case 4:
            now += milliseconds(100 * (n + 1));
            take(ex.deadline_reached(now));
            break;
        case 5:
            if (current) take(ex.cancel(current.get()));
            break;
        case 6:
            if (ex.ready()) {
                current = std::make_shared<fuzz_req>();
                take(ex.start(current, n & 1 ? "(param-ref 'x)\n" : "(exec 'c)\nQUJD#\n", milliseconds(1000), now));
            }
            break;
        default: take(n ? ex.broken("Connection reset by peer") : ex.shut(D_ERR_CANCELED, "Request canceled"));
        }
    }
    return 0;
}
