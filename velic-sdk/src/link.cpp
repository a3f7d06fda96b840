#include "link.h"

#include "engine.h"
#include "runtime.h"

#include <boost/asio/post.hpp>

#include <locale>

namespace velic {

link::link(d_system* sys) : timer_(io()), sys_(sys) {}

link::~link() = default;

std::string link::conn_str() const {
    std::lock_guard<std::mutex> lk(mu_);
    return conn_str_;
}

void link::engine_next() {
    if (d_system* s = system()) s->queue().process();
}

void link::engine_up() {
    if (d_system* s = system()) s->queue().connection_up();
}

void link::engine_closed() {
    if (d_system* s = system()) s->queue().connection_closed();
}

void link::post_failure(const std::shared_ptr<d_req>& r, int code, std::string text) {
    auto self = shared_from_this();
    boost::asio::post(io(), [self, r, code, text = std::move(text)] {
        r->end_run();
        r->fail(code, text);
        self->engine_next();
    });
}

void link::trace(int line, int direction, const char* data, std::size_t count) {
    if (d_system* s = system()) velic::trace(s, line, direction, data, count);
}

void use_classic_locale() { std::locale::global(std::locale::classic()); }

} // namespace velic
