#include "tcp_link.h"

#include "engine.h"
#include "log.h"
#include "reply_matcher.h"
#include "runtime.h"
#include "telegram.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>

#if defined(_WIN32)
#include <mstcpip.h>
#include <winsock2.h>
#else
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

namespace asio = boost::asio;
using asio::ip::tcp;

namespace velic {

namespace {

// Keep-alive at 3 s idle and 3 s probes, so that a dead unit is noticed on an
// otherwise quiet connection.
void set_keepalive(tcp::socket& s) {
    boost::system::error_code ec;
    s.set_option(asio::socket_base::keep_alive(true), ec);
#if defined(_WIN32)
    tcp_keepalive ka{1, 3000, 3000};
    DWORD bytes = 0;
    WSAIoctl(s.native_handle(), SIO_KEEPALIVE_VALS, &ka, sizeof ka, nullptr, 0, &bytes, nullptr, nullptr);
#elif defined(TCP_KEEPIDLE)
    int secs = 3;
    setsockopt(s.native_handle(), IPPROTO_TCP, TCP_KEEPIDLE, &secs, sizeof secs);
    setsockopt(s.native_handle(), IPPROTO_TCP, TCP_KEEPINTVL, &secs, sizeof secs);
#endif
}

} // namespace

tcp_link::tcp_link(d_system* sys, const std::string& host, unsigned short cmd_port, unsigned short mon_port)
    : link(sys), cmd_port_(cmd_port), mon_port_(mon_port), cmd_(io()), mon_(io()) {
    boost::system::error_code ec;
    address_ = asio::ip::make_address(host, ec);
    if (ec) {
        tcp::resolver resolver(io());
        auto results = resolver.resolve(host, "", tcp::resolver::address_configured, ec);
        address_ = (!ec && !results.empty()) ? results.begin()->endpoint().address() : asio::ip::address();
    }
    address_text_ = address_.to_string();
    conn_str_ = "tcp://" + address_text_ + ":" + std::to_string(cmd_port);
    if (mon_port != 0) {
        conn_str_ += "&" + std::to_string(mon_port);
        no_monitor_ = false;
    }
}

tcp_link::~tcp_link() {
    boost::system::error_code ec;
    cmd_.close(ec);
    mon_.close(ec);
}

void tcp_link::close() {
    lock lk(mu_);
    detach();
    ++conn_gen_;
    stop_timer();
    boost::system::error_code ec;
    if (cmd_.is_open()) cmd_.shutdown(tcp::socket::shutdown_both, ec);
    cmd_.close(ec);
    if (mon_.is_open()) mon_.shutdown(tcp::socket::shutdown_both, ec);
    mon_.close(ec);
    running_.reset();
    mon_out_.clear();
    state_ = ls_disconnected;
}

void tcp_link::sockets(std::vector<int>& out) {
    lock lk(mu_);
    if (cmd_.is_open()) out.push_back(int(cmd_.native_handle()));
    if (has_monitor_line() && mon_.is_open()) out.push_back(int(mon_.native_handle()));
}

void tcp_link::close_socket(tcp::socket& s, const char* what) {
    boost::system::error_code ec;
    if (s.is_open()) {
        s.shutdown(tcp::socket::shutdown_both, ec);
        if (ec && ec != asio::error::not_connected) log(D_LOG_DETAIL, nullptr, system(), what + ec.message());
    }
    s.close(ec);
    if (ec) log(D_LOG_DETAIL, nullptr, system(), what + ec.message());
}

void tcp_link::on_deadline() {
    timed_out_ = true;
    close_reason_ = "Communication timeout";
    // The pending operation now ends with an error and takes the failure path.
    boost::system::error_code cec;
    cmd_.close(cec);
    if (cec) log(D_LOG_DETAIL, nullptr, system(), "Error closing command line after timeout: " + cec.message());
    if (state_ == ls_connecting || state_ == ls_monitor_up) mon_.close(cec);
}

void tcp_link::start_request(const std::shared_ptr<d_req>& r) {
    lock lk(mu_);
    switch (r->type) {
    case D_REQ_CONNECT: return start_connect(r, lk);
    case D_REQ_DISCONNECT: return start_disconnect(r, lk);
    case D_REQ_MONITOR:
        if (has_monitor_line()) return start_monitor(r, lk);
        return start_exchange(r, lk);
    default: return start_exchange(r, lk);
    }
}

void tcp_link::start_exchange(const std::shared_ptr<d_req>& r, lock& lk) {
    if (state_ == ls_disconnected) {
        lk.unlock();
        return post_failure(r, D_ERR_NOT_CONNECTED, "Not connected");
    }
    state_ = ls_busy;
    held_.clear();
    cmd_out_.clear();
    r->write_telegram(cmd_out_);
    running_ = r;
    timed_out_ = false;
    close_reason_.clear();
    arm_timer(timeout_for(r->type));
    unsigned gen = conn_gen_;
    // Most telegrams fit the socket buffer: writing at once saves a turn of
    // the loop; what does not fit goes out asynchronously.
    boost::system::error_code wec;
    std::size_t written = 0;
    cmd_.non_blocking(true, wec);
    if (!wec) written = cmd_.write_some(asio::buffer(cmd_out_), wec);
    if (wec == asio::error::would_block || wec == asio::error::try_again) wec.clear();
    if (wec) log(D_LOG_DETAIL, r.get(), r->object, "Error sending telegram on command line: " + wec.message());
    if (wec || written == cmd_out_.size()) {
        outstanding_ += 1; // only the read; a failed write shows on the read as well
    } else {
        outstanding_ += 2;
        asio::async_write(cmd_, asio::buffer(cmd_out_) + written,
                          [self = self(), gen](const error_code& ec, std::size_t) { self->on_cmd_write(gen, ec); });
    }
    greeting_ = false;
    read_reply();
    if (!comm_callback()) return;
    std::string sent = cmd_out_;
    lk.unlock();
    trace(0, 0, sent.data(), sent.size());
}

std::size_t tcp_link::buffered_chunk() const {
    auto data = cmd_in_.data();
    auto [it, found] = reply_matcher{greeting_}(asio::buffers_begin(data), asio::buffers_end(data));
    return found ? std::size_t(it - asio::buffers_begin(data)) : 0;
}

// Waits for the command line to become readable and reads what is there,
// rather than trying a read first that would mostly find nothing.
void tcp_link::read_reply() {
    unsigned gen = conn_gen_;
    if (std::size_t n = buffered_chunk()) {
        asio::post(io(), [self = self(), gen, n] { self->on_cmd_read(gen, {}, n); });
        return;
    }
    cmd_.async_wait(tcp::socket::wait_read, [self = self(), gen](const error_code& ec) { self->on_cmd_readable(gen, ec); });
}

void tcp_link::on_cmd_readable(unsigned gen, const error_code& ec) {
    error_code rec = ec;
    std::size_t n = 0;
    {
        lock lk(mu_);
        if (gen != conn_gen_) return;
        if (!rec) {
            cmd_.non_blocking(true, rec);
            std::size_t got = rec ? 0 : cmd_.read_some(cmd_in_.prepare(65536), rec);
            cmd_in_.commit(got);
            if (rec == asio::error::would_block || rec == asio::error::try_again) rec.clear();
        }
        if (!rec) {
            n = buffered_chunk();
            if (n == 0) return read_reply();
        }
    }
    on_cmd_read(gen, rec, n);
}

void tcp_link::start_connect(const std::shared_ptr<d_req>& r, lock& lk) {
    if (state_ != ls_disconnected) {
        lk.unlock();
        return post_failure(r, D_ERR_CONNECTED, "Already connected");
    }
    if (address_.is_unspecified()) {
        lk.unlock();
        return post_failure(r, D_ERR_CLASS, "Unknown host");
    }
    unsigned gen = ++conn_gen_;
    outstanding_ = 0;
    state_ = ls_connecting;
    timed_out_ = false;
    close_reason_.clear();
    held_.clear();
    cmd_out_.clear();
    cmd_in_.consume(cmd_in_.size());
    mon_in_.consume(mon_in_.size());
    mon_out_.clear();
    running_ = r;
    arm_timer(timeout_for(r->type));
    cmd_.async_connect(tcp::endpoint(address_, cmd_port_),
                       [self = self(), gen](const error_code& ec) { self->on_cmd_connect(gen, ec); });
    if (mon_port_ != 0) {
        no_monitor_ = false;
        mon_.async_connect(tcp::endpoint(address_, mon_port_),
                           [self = self(), gen](const error_code& ec) { self->on_mon_connect(gen, ec); });
    } else {
        no_monitor_ = true;
    }
}

void tcp_link::on_cmd_connect(unsigned gen, const error_code& ec) {
    lock lk(mu_);
    if (gen != conn_gen_) return;
    cancel_timer();
    if (ec) {
        stop_timer();
        if (timed_out_) log(D_LOG_DETAIL, nullptr, system(), "Communication timeout");
        if (has_monitor_line()) close_socket(mon_, "Error closing monitor line: ");
        std::shared_ptr<d_req> r = std::move(running_);
        bool was_up = state_ != ls_disconnected;
        if (was_up) {
            if (r) r->end_run();
            state_ = ls_disconnected;
        }
        std::string why = close_reason_.empty() ? ec.message() : close_reason_;
        lk.unlock();
        if (was_up) engine_closed();
        if (r) {
            r->end_run();
            r->fail(D_ERR_NOT_CONNECTED, why);
        }
        engine_next();
        return;
    }
    bool tell_up = false;
    if (!has_monitor_line()) {
        set_keepalive(cmd_);
        state_ = ls_busy;
        tell_up = true;
    } else {
        int old = state_;
        state_ = ls_busy;
        tell_up = old == ls_monitor_up;
    }
    if (tell_up) {
        lk.unlock();
        engine_up();
        lk.lock();
        if (gen != conn_gen_ || state_ != ls_busy) return;
    }
    std::shared_ptr<d_req> r = running_;
    cmd_out_.clear();
    if (r) r->write_telegram(cmd_out_);
    outstanding_ += 1;
    std::string sent;
    if (!cmd_out_.empty()) {
        sent = cmd_out_;
        outstanding_ += 1;
        asio::async_write(cmd_, asio::buffer(cmd_out_),
                          [self = self(), gen](const error_code& e, std::size_t) { self->on_cmd_write(gen, e); });
    }
    arm_timer(timeout_for(r ? r->type : D_REQ_CONNECT));
    greeting_ = true;
    read_reply();
    lk.unlock();
    trace(0, 0, sent.data(), sent.size());
}

void tcp_link::on_mon_connect(unsigned gen, const error_code& ec) {
    lock lk(mu_);
    if (gen != conn_gen_) return;
    if (ec) {
        close_socket(cmd_, "Error closing command line: ");
        log(D_LOG_WARNING, nullptr, system(), "Cannot open monitor line: " + ec.message());
        close_reason_ = "Cannot open monitor line: " + ec.message();
        if (state_ != ls_disconnected) {
            if (running_) running_->end_run();
            state_ = ls_disconnected;
            lk.unlock();
            engine_closed();
        }
        // the connect request fails on the command line, which is now closed
        return;
    }
    set_keepalive(mon_);
    asio::async_read_until(mon_, mon_in_, '\n', [self = self(), gen](const error_code& e, std::size_t n) {
        self->on_mon_read(gen, e, n);
    });
    if (state_ == ls_connecting) {
        state_ = ls_monitor_up;
    } else if (state_ != ls_disconnected) {
        lk.unlock();
        engine_up();
    }
}

void tcp_link::on_cmd_write(unsigned gen, const error_code& ec) {
    lock lk(mu_);
    if (gen != conn_gen_) return;
    if (ec) log(D_LOG_DETAIL, nullptr, system(), "Error sending telegram on command line: " + ec.message());
    if (outstanding_ > 0 && --outstanding_ == 0) {
        if (state_ == ls_busy) {
            state_ = ls_idle;
            lk.unlock();
            next_or_rest();
        }
        return;
    }
    // the time-out counts from the end of the write
    if (running_ && state_ == ls_busy) arm_timer(timeout_for(running_->type));
}

void tcp_link::on_cmd_read(unsigned gen, const error_code& ec, std::size_t n) {
    lock lk(mu_);
    if (gen != conn_gen_) return;
    std::string chunk;
    if (!ec && n > 0) {
        chunk.assign(asio::buffers_begin(cmd_in_.data()), asio::buffers_begin(cmd_in_.data()) + std::ptrdiff_t(n));
        cmd_in_.consume(n);
    }
    cancel_timer();
    if (ec) {
        stop_timer();
        if (timed_out_) log(D_LOG_DETAIL, nullptr, system(), "Communication timeout");
        boost::system::error_code cec;
        cmd_.close(cec);
        if (has_monitor_line()) {
            if (cec)
                log(D_LOG_DETAIL, nullptr, system(),
                    "Error closing command line after error on command line: " + cec.message());
            close_socket(mon_, "Error closing monitoring line after error on command line: ");
        }
        std::shared_ptr<d_req> r = std::move(running_);
        if (r) r->end_run();
        bool was_up = state_ != ls_disconnected;
        state_ = ls_disconnected;
        outstanding_ = 0;
        std::string why = close_reason_.empty() ? ec.message() : close_reason_;
        lk.unlock();
        if (was_up) engine_closed();
        if (r) r->fail(D_ERR_NOT_CONNECTED, why);
        engine_next();
        return;
    }
    std::vector<std::string> output;
    bool prompt = split_received_chunk(chunk.data(), chunk.data() + chunk.size(), held_, true,
                                       [&](const char* d, std::size_t c) { output.emplace_back(d, c); });
    if (!prompt) {
        // a reply that stops half-way must time out too
        if (running_) arm_timer(timeout_for(running_->type));
        read_reply();
    }
    deliver_chunk(lk, chunk, output, prompt);
}

void tcp_link::start_disconnect(const std::shared_ptr<d_req>& r, lock& lk) {
    if (state_ == ls_disconnected) {
        lk.unlock();
        return post_failure(r, D_ERR_NOT_CONNECTED, "Not connected");
    }
    state_ = ls_disconnecting;
    running_ = r;
    if (has_monitor_line()) close_socket(mon_, "Error closing monitoring line: ");
    unsigned gen = conn_gen_;
    asio::post(io(), [self = self(), gen, r] { self->close_cmd_line(gen, r); });
}

void tcp_link::close_cmd_line(unsigned gen, const std::shared_ptr<d_req>& r) {
    lock lk(mu_);
    if (gen != conn_gen_) return;
    stop_timer();
    close_socket(cmd_, "Error closing command line: ");
    r->end_run();
    running_.reset();
    state_ = ls_disconnected;
    outstanding_ = 0;
    lk.unlock();
    engine_closed();
    r->handle_reply("");
    engine_next();
}

void tcp_link::start_monitor(const std::shared_ptr<d_req>& r, lock& lk) {
    if (state_ == ls_disconnected || state_ == ls_connecting) {
        lk.unlock();
        return post_failure(r, D_ERR_NOT_CONNECTED, "Not connected");
    }
    std::string text;
    r->write_telegram(text);
    queue_mon_write(std::move(text), true, r->cancel_requested() ? nullptr : r, lk);
}

void tcp_link::write_monitor_raw(const std::string& text) {
    lock lk(mu_);
    if (state_ == ls_disconnected) return;
    queue_mon_write(text, false, nullptr, lk);
}

void tcp_link::queue_mon_write(std::string text, bool traced, std::shared_ptr<d_req> r, lock& lk) {
    // Writes on the monitoring line go one at a time, so that telegrams never interleave.
    mon_out_.push_back({std::move(text), traced, std::move(r)});
    if (mon_out_.size() > 1) return;
    pending_write& w = mon_out_.front();
    unsigned gen = conn_gen_;
    asio::async_write(mon_, asio::buffer(w.text),
                      [self = self(), gen, req = w.req](const error_code& ec, std::size_t) {
                          self->on_mon_write(gen, ec, req);
                      });
    std::string sent = w.traced ? w.text : std::string();
    lk.unlock();
    trace(1, 0, sent.data(), sent.size());
}

void tcp_link::on_mon_write(unsigned gen, const error_code& ec, std::shared_ptr<d_req> r) {
    lock lk(mu_);
    if (gen != conn_gen_) return;
    if (ec) {
        log(D_LOG_DETAIL, r.get(), r ? r->object : nullptr,
            "Error sending telegram on monitoring line: " + ec.message());
        mon_out_.clear();
        return;
    }
    if (!mon_out_.empty()) mon_out_.pop_front();
    if (mon_out_.empty()) return;
    pending_write& w = mon_out_.front();
    asio::async_write(mon_, asio::buffer(w.text),
                      [self = self(), gen, req = w.req](const error_code& e, std::size_t) {
                          self->on_mon_write(gen, e, req);
                      });
    std::string sent = w.traced ? w.text : std::string();
    lk.unlock();
    trace(1, 0, sent.data(), sent.size());
}

void tcp_link::on_mon_read(unsigned gen, const error_code& ec, std::size_t n) {
    lock lk(mu_);
    if (gen != conn_gen_) return;
    if (ec) {
        if (state_ == ls_disconnected || state_ == ls_disconnecting) return;
        boost::system::error_code cec;
        mon_.close(cec);
        if (cec)
            log(D_LOG_DETAIL, nullptr, system(),
                "Error closing monitoring line after error on monitoring line: " + cec.message());
        close_socket(cmd_, "Error closing command line after error on monitoring line: ");
        stop_timer();
        state_ = ls_disconnected;
        close_reason_ = "Monitor line disconnected: " + ec.message();
        log(D_LOG_WARNING, nullptr, system(), close_reason_);
        lk.unlock();
        engine_closed();
        return;
    }
    std::string line(asio::buffers_begin(mon_in_.data()), asio::buffers_begin(mon_in_.data()) + std::ptrdiff_t(n));
    mon_in_.consume(n);
    asio::async_read_until(mon_, mon_in_, '\n', [self = self(), gen](const error_code& e, std::size_t m) {
        self->on_mon_read(gen, e, m);
    });
    lk.unlock();
    trace(1, 1, line.data(), line.size());
    if (d_system* s = system()) s->queue().monitor_line(line);
}

} // namespace velic
