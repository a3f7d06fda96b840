#include "serial_link.h"

#include "engine.h"
#include "log.h"
#include "reply_matcher.h"
#include "runtime.h"
#include "telegram.h"

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

namespace asio = boost::asio;

namespace velic {

std::optional<serial_settings> parse_serial_settings(const std::string& t) {
    serial_settings s;
    std::string stop;
    std::string flow;
    switch (t.size()) {
    case 3: stop = t.substr(2, 1); break;
    case 5: stop = t.substr(2, 3); break;
    case 6:
        stop = t.substr(2, 1);
        if (t[3] != ',') return std::nullopt;
        flow = t.substr(4);
        break;
    case 8:
        stop = t.substr(2, 3);
        if (t[5] != ',') return std::nullopt;
        flow = t.substr(6);
        break;
    default: return std::nullopt;
    }
    if (t[0] < '5' || t[0] > '8') return std::nullopt;
    s.data_bits = unsigned(t[0] - '0');
    if (t[1] != 'N' && t[1] != 'O' && t[1] != 'E') return std::nullopt;
    s.parity = t[1];
    if (t.size() == 3 || t.size() == 6) {
        if (stop != "1" && stop != "2") return std::nullopt;
    } else if (stop != "1.5") {
        return std::nullopt;
    }
    s.stop_bits = stop;
    if (!flow.empty()) {
        if (flow != "no" && flow != "sw" && flow != "hw") return std::nullopt;
        s.flow = flow;
    }
    return s;
}

std::string serial_device_name(const std::string& port) {
#if defined(_WIN32)
    return (!port.empty() && port[0] == '\\') ? port : "\\\\.\\" + port;
#else
    return port.find('/') == std::string::npos ? "/dev/" + port : port;
#endif
}

std::size_t remove_echo(std::string& sent, const char* chunk, std::size_t n, bool& mismatch) {
    mismatch = false;
    std::size_t i = 0;
    for (std::size_t a = sent.find('\n'); a != std::string::npos && a + i <= n; a = sent.find('\n')) {
        if (sent.compare(0, a, chunk + i, a) != 0) {
            mismatch = true;
            sent.clear();
            break;
        }
        i += a;
        while (i < n && (chunk[i] == '\r' || chunk[i] == '\n')) ++i;
        std::size_t drop = a;
        while (drop < sent.size() && sent[drop] == '\n') ++drop;
        sent.erase(0, drop);
    }
    return i;
}

serial_link::serial_link(d_system* sys, std::string port, unsigned baud, std::string settings)
    : link(sys), port_name_(std::move(port)), baud_(baud), settings_(std::move(settings)), port_(io()) {
    conn_str_ = "serial://" + port_name_ + "@" + std::to_string(baud_) + "/" + settings_;
}

serial_link::~serial_link() { close_quietly(); }

void serial_link::close_quietly() {
    error_code ec;
    port_.close(ec);
}

void serial_link::close_port_logged() {
    error_code ec;
    port_.close(ec);
    if (ec) log(D_LOG_DETAIL, nullptr, system(), "Error closing serial port" + ec.message());
}

void serial_link::close() {
    lock lk(mu_);
    detach();
    ++conn_gen_;
    stop_timer();
    close_quietly();
    running_.reset();
    state_ = ls_disconnected;
}

std::chrono::milliseconds serial_link::transmission_time(std::size_t bytes) const {
    unsigned baud = actual_baud_ ? actual_baud_ : baud_;
    if (baud == 0) return std::chrono::milliseconds(0);
    return std::chrono::seconds(bytes * 10 / baud); // whole seconds at 10 bit times per byte
}

void serial_link::on_deadline() {
    timed_out_ = true;
    // The port stays open; the pending read ends and takes the time-out path.
    error_code cec;
    port_.cancel(cec);
    if (cec) log(D_LOG_DETAIL, nullptr, system(), "Error closing command line after timeout: " + cec.message());
}

void serial_link::read(bool greeting) {
    unsigned gen = conn_gen_;
    bool recovery = greeting && !running_;
    asio::async_read_until(port_, in_, reply_matcher{greeting},
                           [self = self(), gen, recovery](const error_code& ec, std::size_t n) {
                               if (recovery)
                                   self->on_recovery_read(gen, ec, n);
                               else
                                   self->on_read(gen, ec, n);
                           });
}

void serial_link::start_request(const std::shared_ptr<d_req>& r) {
    lock lk(mu_);
    switch (r->type) {
    case D_REQ_CONNECT: {
        if (state_ != ls_disconnected) {
            lk.unlock();
            return post_failure(r, D_ERR_CONNECTED, "Already connected");
        }
        outstanding_ = 0;
        state_ = ls_connecting;
        running_ = r;
        unsigned gen = ++conn_gen_;
        asio::post(io(), [self = self(), gen, r] { self->open_port(gen, r); });
        return;
    }
    case D_REQ_DISCONNECT: {
        if (state_ == ls_disconnected) {
            lk.unlock();
            return post_failure(r, D_ERR_NOT_CONNECTED, "Not connected");
        }
        state_ = ls_busy;
        running_ = r;
        unsigned gen = conn_gen_;
        asio::post(io(), [self = self(), gen, r] { self->close_port(gen, r); });
        return;
    }
    default: break;
    }
    if (state_ == ls_disconnected) {
        lk.unlock();
        return post_failure(r, D_ERR_NOT_CONNECTED, "Not connected");
    }
    state_ = ls_busy;
    held_.clear();
    out_.clear();
    r->write_telegram(out_);
    sent_ = out_;
    running_ = r;
    timed_out_ = false;
    arm_timer(timeout_for(r->type) + transmission_time(out_.size()));
    outstanding_ += 2;
    unsigned gen = conn_gen_;
    asio::async_write(port_, asio::buffer(out_), [self = self(), gen](const error_code& ec, std::size_t) {
        self->on_write(gen, ec);
    });
    read(false);
    std::string sent = out_;
    lk.unlock();
    trace(0, 0, sent.data(), sent.size());
}

void serial_link::fail_open(lock& lk, const std::shared_ptr<d_req>& r, const std::string& why) {
    close_port_logged();
    r->end_run();
    running_.reset();
    state_ = ls_disconnected;
    lk.unlock();
    engine_closed();
    r->fail(D_ERR_NOT_CONNECTED, why);
    engine_next();
}

void serial_link::open_port(unsigned gen, const std::shared_ptr<d_req>& r) {
    lock lk(mu_);
    if (gen != conn_gen_) return;
    error_code ec;
    port_.open(serial_device_name(port_name_), ec);
    if (!ec && baud_ != 0) port_.set_option(asio::serial_port::baud_rate(baud_), ec);
    if (!ec && !settings_.empty()) {
        auto s = parse_serial_settings(settings_);
        if (!s) return fail_open(lk, r, "Invalid serial port settings");
        using sp = asio::serial_port;
        port_.set_option(sp::character_size(s->data_bits), ec);
        if (!ec)
            port_.set_option(sp::parity(s->parity == 'N'   ? sp::parity::none
                                        : s->parity == 'O' ? sp::parity::odd
                                                           : sp::parity::even),
                             ec);
        // Where the driver cannot do what is asked (1.5 stop bits on most), the
        // connect fails with the system's reason instead of a substitute.
        if (!ec)
            port_.set_option(sp::stop_bits(s->stop_bits == "1"   ? sp::stop_bits::one
                                           : s->stop_bits == "2" ? sp::stop_bits::two
                                                                 : sp::stop_bits::onepointfive),
                             ec);
        if (!ec && s->flow)
            port_.set_option(sp::flow_control(*s->flow == "no"   ? sp::flow_control::none
                                              : *s->flow == "sw" ? sp::flow_control::software
                                                                 : sp::flow_control::hardware),
                             ec);
    }
    if (ec) return fail_open(lk, r, ec.message());
    std::string actual = actual_conn_str();
    {
        std::lock_guard<std::mutex> g(str_mu_);
        conn_str_ = actual;
    }
    state_ = ls_monitor_up; // open, waiting for the first prompt
    lk.unlock();
    engine_up();
    lk.lock();
    if (gen != conn_gen_) return;
    out_.clear();
    r->write_telegram(out_);
    if (out_.empty()) out_ = ")\n"; // makes the unit answer with a prompt
    timed_out_ = false;
    arm_timer(timeouts().serial_recovery);
    outstanding_ += 2;
    asio::async_write(port_, asio::buffer(out_),
                      [self = self(), gen](const error_code& e, std::size_t) { self->on_write(gen, e); });
    read(true);
    std::string sent = out_;
    lk.unlock();
    trace(0, 0, sent.data(), sent.size());
}

std::string serial_link::actual_conn_str() {
    using sp = asio::serial_port;
    sp::baud_rate baud;
    sp::character_size size;
    sp::parity parity;
    sp::stop_bits stop;
    sp::flow_control flow;
    error_code ec;
    port_.get_option(baud, ec);
    port_.get_option(size, ec);
    port_.get_option(parity, ec);
    port_.get_option(stop, ec);
    port_.get_option(flow, ec);
    actual_baud_ = baud.value();
    std::string s = "serial://" + port_name_ + "@" + std::to_string(baud.value()) + "/" + std::to_string(size.value());
    s += parity.value() == sp::parity::none ? "N" : parity.value() == sp::parity::odd ? "O" : "E";
    s += stop.value() == sp::stop_bits::one ? "1" : stop.value() == sp::stop_bits::two ? "2" : "1.5";
    s += flow.value() == sp::flow_control::none       ? ",none"
         : flow.value() == sp::flow_control::software ? ",sw"
                                                      : ",hw";
    return s;
}

void serial_link::close_port(unsigned gen, const std::shared_ptr<d_req>& r) {
    lock lk(mu_);
    if (gen != conn_gen_) return;
    stop_timer();
    close_port_logged();
    r->end_run();
    running_.reset();
    state_ = ls_disconnected;
    outstanding_ = 0;
    ++conn_gen_;
    lk.unlock();
    r->handle_reply("");
    engine_closed();
    engine_next();
}

void serial_link::on_write(unsigned gen, const error_code& ec) {
    lock lk(mu_);
    if (gen != conn_gen_) return;
    if (ec) log(D_LOG_DETAIL, nullptr, system(), "Error sending telegram on serial port: " + ec.message());
    if (outstanding_ > 0 && --outstanding_ == 0) {
        if (state_ == ls_busy || state_ == ls_monitor_up) {
            state_ = ls_idle;
            lk.unlock();
            next_or_rest();
        }
        return;
    }
    if (state_ == ls_disconnected) return;
    // the time-out counts from the end of the write
    arm_timer(running_ ? timeout_for(running_->type) : timeouts().serial_recovery);
}

void serial_link::on_read(unsigned gen, const error_code& ec, std::size_t n) {
    lock lk(mu_);
    if (gen != conn_gen_) return;
    std::string chunk;
    if (!ec && n > 0) {
        chunk.assign(asio::buffers_begin(in_.data()), asio::buffers_begin(in_.data()) + std::ptrdiff_t(n));
        in_.consume(n);
    }
    cancel_timer();
    std::shared_ptr<d_req> r = running_;
    bool timed_out = ec == asio::error::operation_aborted && timed_out_;
    if (ec && !timed_out) {
        stop_timer();
        close_port_logged();
        running_.reset();
        if (r) r->end_run();
        bool was_up = state_ != ls_disconnected;
        state_ = ls_disconnected;
        outstanding_ = 0;
        lk.unlock();
        if (was_up) engine_closed();
        if (r) r->fail(D_ERR_NOT_CONNECTED, ec.message());
        engine_next();
        return;
    }
    if (timed_out && (!r || r->type == D_REQ_CONNECT)) {
        stop_timer();
        close_port_logged();
        running_.reset();
        if (r) r->end_run();
        state_ = ls_disconnected;
        outstanding_ = 0;
        lk.unlock();
        engine_closed();
        if (r) r->fail(D_ERR_NOT_CONNECTED, "Communication timeout");
        engine_next();
        return;
    }
    if (timed_out) {
        // The port stays open: the unit is asked for a fresh prompt.
        running_.reset();
        r->end_run();
        out_ = ")\n";
        sent_.clear();
        arm_timer(timeouts().serial_recovery);
        outstanding_ += 1;
        asio::async_write(port_, asio::buffer(out_),
                          [self = self(), gen](const error_code& e, std::size_t) { self->on_write(gen, e); });
        read(true);
        lk.unlock();
        trace(0, 0, ")\n", 2);
        log(D_LOG_WARNING, r.get(), r->object, "Timeout: trying to recover; check if the system is still there");
        r->fail(D_ERR_TIMEOUT, "Communication timeout");
        return;
    }
    bool mismatch = false;
    std::size_t start = remove_echo(sent_, chunk.data(), chunk.size(), mismatch);
    if (mismatch)
        log(D_LOG_WARNING, r.get(), r ? r->object : nullptr,
            "Cannot remove echo on serial communication; received text: '" + chunk + "'");
    std::vector<std::string> output;
    bool prompt = split_received_chunk(chunk.data() + start, chunk.data() + chunk.size(), held_,
                                       state_ != ls_monitor_up,
                                       [&](const char* d, std::size_t c) { output.emplace_back(d, c); });
    if (!prompt) {
        arm_timer((r ? timeout_for(r->type) : timeouts().serial_recovery) + transmission_time(out_.size()));
        read(state_ == ls_monitor_up);
    }
    deliver_chunk(lk, chunk, output, prompt);
}

void serial_link::on_recovery_read(unsigned gen, const error_code& ec, std::size_t n) {
    lock lk(mu_);
    if (gen != conn_gen_) return;
    cancel_timer();
    if (ec) {
        stop_timer();
        log(D_LOG_WARNING, nullptr, system(), "Connection lost");
        close_port_logged();
        state_ = ls_disconnected;
        outstanding_ = 0;
        lk.unlock();
        engine_closed();
        return;
    }
    std::string chunk(asio::buffers_begin(in_.data()), asio::buffers_begin(in_.data()) + std::ptrdiff_t(n));
    // whatever else arrived belongs to the abandoned exchange
    in_.consume(in_.size());
    log(D_LOG_WARNING, nullptr, system(), "Connection recovered");
    outstanding_ = 0;
    state_ = ls_idle;
    lk.unlock();
    trace(0, 1, chunk.data(), chunk.size());
    next_or_rest(); // requests that waited meanwhile go now
}

} // namespace velic

using namespace velic;

extern "C" D_API int d_serial_conn(d_system* s, const char* port, int baud, const char* settings) {
    d_system* sys = as_system(s);
    if (!sys) return D_ERR_CLASS;
    sys = sys->root();
    if (sys->link && sys->link->state() != ls_disconnected) return D_ERR_BUSY;
    use_classic_locale();
    auto l = std::make_shared<serial_link>(sys, port ? port : "", unsigned(baud), settings ? settings : "");
    std::lock_guard<std::recursive_mutex> lk(sys->queue().mu);
    if (sys->link) sys->link->close();
    sys->link = std::move(l);
    return D_OK;
}
