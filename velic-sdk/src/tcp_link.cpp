#include "tcp_link.h"

#include "engine.h"
#include "log.h"
#include "runtime.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/post.hpp>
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

bool would_block(const boost::system::error_code& ec) {
    return ec == asio::error::would_block || ec == asio::error::try_again;
}

} // namespace

tcp_link::tcp_link(d_system* sys, const std::string& host, unsigned short cmd_port, unsigned short mon_port)
    : link(sys, exchange_options{}), cmd_port_(cmd_port), mon_port_(mon_port), cmd_(io()), mon_(io()) {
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
    ex_.shut(D_ERR_CANCELED, "Request canceled"); // the engine completes what it holds
    connecting_.reset();
    clear_monitor_queue();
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

void tcp_link::close_lines() {
    ++conn_gen_;
    stop_timer();
    close_socket(cmd_, "Error closing command line: ");
    if (has_monitor_line()) close_socket(mon_, "Error closing monitoring line: ");
    clear_monitor_queue();
    state_ = ls_disconnected;
}

void tcp_link::start_request(const std::shared_ptr<d_req>& r) {
    lock lk(mu_);
    switch (r->type) {
    case D_REQ_CONNECT: return start_connect(r, lk);
    case D_REQ_DISCONNECT: return start_disconnect(r, lk);
    case D_REQ_MONITOR:
        if (has_monitor_line()) return start_monitor(r, lk);
        return start_exchange(lk, r);
    default: return start_exchange(lk, r);
    }
}

bool tcp_link::send_command(std::string text) {
    cmd_out_.swap(text);
    if (text.capacity() <= 4096) spare_ = std::move(text); // a long one's room is not kept

    // Most telegrams fit the socket buffer: writing at once saves a turn of
    // the loop; what does not fit goes out asynchronously.
    boost::system::error_code ec;
    std::size_t written = cmd_.write_some(asio::buffer(cmd_out_), ec);
    if (would_block(ec)) ec.clear();
    if (ec) {
        // the read fails as well and ends the request
        deferred_log_.emplace_back(D_LOG_DETAIL, "Error sending telegram on command line: " + ec.message());
        return true;
    }
    if (written == cmd_out_.size()) return true;
    unsigned gen = conn_gen_;
    asio::async_write(cmd_, asio::buffer(cmd_out_) + written,
                      [self = self(), gen](const error_code& e, std::size_t) { self->on_cmd_write(gen, e); });
    return false;
}

void tcp_link::on_cmd_write(unsigned gen, const error_code& ec) {
    {
        lock lk(mu_);
        if (gen != conn_gen_) return;
    }
    command_written(ec);
}

// The command line is read all the time it is open: input that no request
// waits for is dropped as it comes, instead of answering the next one. A
// read (rather than a wait for readiness) costs the loop no change of its
// watch list per request.
void tcp_link::read_command() {
    unsigned gen = conn_gen_;
    cmd_.async_read_some(asio::buffer(cmd_in_), [self = self(), gen](const error_code& ec, std::size_t n) {
        self->on_cmd_read(gen, ec, n);
    });
}

void tcp_link::on_cmd_read(unsigned gen, const error_code& ec, std::size_t n) {
    lock lk(mu_);
    if (gen != conn_gen_) return;
    if (ec) {
        if (timed_out_) log(D_LOG_DETAIL, nullptr, system(), "Communication timeout");
        return command_broken(lk, close_reason_.empty() ? ec.message() : close_reason_);
    }
    command_received(lk, cmd_in_.data(), n, [this] { read_command(); });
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
    forget_exchange();
    unsigned gen = ++conn_gen_;
    state_ = ls_connecting;
    timed_out_ = false;
    close_reason_.clear();
    clear_monitor_queue();
    mon_lines_ = line_reader();
    connecting_ = r;
    arm_timer(std::chrono::steady_clock::now() + timeout_for(r->type));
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

void tcp_link::on_connect_deadline() {
    timed_out_ = true;
    close_reason_ = "Communication timeout";
    // The pending connects now end with an error and take the failure path.
    boost::system::error_code cec;
    cmd_.close(cec);
    if (cec) log(D_LOG_DETAIL, nullptr, system(), "Error closing command line after timeout: " + cec.message());
    mon_.close(cec);
}

void tcp_link::fail_connect(lock& lk, const std::string& why) {
    stop_timer();
    if (timed_out_) log(D_LOG_DETAIL, nullptr, system(), "Communication timeout");
    // A failed connect leaves the socket open in its error state; the next
    // connect on it would fail at once ("Software caused connection abort").
    close_socket(cmd_, "Error closing command line: ");
    if (has_monitor_line()) close_socket(mon_, "Error closing monitor line: ");
    std::shared_ptr<d_req> r = std::move(connecting_);
    bool was_up = state_ != ls_disconnected;
    state_ = ls_disconnected;
    ++conn_gen_;
    lk.unlock();
    if (was_up) engine_closed();
    if (r) {
        r->end_run();
        r->fail(D_ERR_NOT_CONNECTED, why);
    }
    engine_next();
}

void tcp_link::on_cmd_connect(unsigned gen, const error_code& ec) {
    lock lk(mu_);
    if (gen != conn_gen_) return;
    if (ec) return fail_connect(lk, close_reason_.empty() ? ec.message() : close_reason_);
    error_code nec;
    cmd_.non_blocking(true, nec); // reads and writes are tried at once, waiting only when they must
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
    std::shared_ptr<d_req> r = connecting_;
    std::string text;
    if (r) r->write_telegram(text); // a connect writes nothing
    read_command();
    open_exchange(lk, r, std::move(text), timeout_for(D_REQ_CONNECT));
}

void tcp_link::on_mon_connect(unsigned gen, const error_code& ec) {
    lock lk(mu_);
    if (gen != conn_gen_) return;
    if (ec) {
        close_reason_ = "Cannot open monitor line: " + ec.message();
        log(D_LOG_WARNING, nullptr, system(), close_reason_);
        // the connect request fails on the command line, which is now closed
        close_socket(cmd_, "Error closing command line: ");
        return;
    }
    set_keepalive(mon_);
    read_monitor(gen);
    if (state_ == ls_connecting) {
        state_ = ls_monitor_up;
    } else if (state_ != ls_disconnected) {
        lk.unlock();
        engine_up();
    }
}

void tcp_link::start_disconnect(const std::shared_ptr<d_req>& r, lock& lk) {
    if (state_ == ls_disconnected) {
        lk.unlock();
        return post_failure(r, D_ERR_NOT_CONNECTED, "Not connected");
    }
    state_ = ls_disconnecting;
    if (has_monitor_line()) close_socket(mon_, "Error closing monitoring line: ");
    asio::post(io(), [self = self(), r] { self->close_cmd_line(0, r); });
}

void tcp_link::close_cmd_line(unsigned, const std::shared_ptr<d_req>& r) {
    lock lk(mu_);
    stop_timer();
    close_socket(cmd_, "Error closing command line: ");
    ++conn_gen_;
    clear_monitor_queue();
    finish_disconnect(lk, r);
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
    // Writes on the monitoring line go one at a time, so that telegrams never
    // interleave; what queues meanwhile goes out together in the next one, so
    // that a page's subscriptions reach the unit as one segment instead of a
    // loop turn and a segment each.
    mon_out_.push_back({std::move(text), traced, std::move(r)});
    if (mon_writing_) return;
    write_monitor_queue(conn_gen_, lk);
}

void tcp_link::write_monitor_queue(unsigned gen, lock& lk) {
    std::vector<std::string> sent; // traced once the lock is released
    std::shared_ptr<d_req> req;    // named when the write fails
    mon_sending_.clear();
    for (pending_write& w : mon_out_) {
        mon_sending_ += w.text;
        if (!req) req = std::move(w.req);
        if (w.traced) sent.push_back(std::move(w.text));
    }
    mon_out_.clear();
    mon_writing_ = true;
    asio::async_write(mon_, asio::buffer(mon_sending_),
                      [self = self(), gen, req = std::move(req)](const error_code& ec, std::size_t) {
                          self->on_mon_write(gen, ec, req);
                      });
    lk.unlock();
    for (const std::string& text : sent)
        trace(1, 0, text.data(), text.size());
}

void tcp_link::on_mon_write(unsigned gen, const error_code& ec, std::shared_ptr<d_req> r) {
    lock lk(mu_);
    if (gen != conn_gen_) return;
    mon_writing_ = false;
    if (mon_sending_.capacity() > 4096) std::string().swap(mon_sending_); // a page's subscriptions' room is not kept
    if (ec) {
        log(D_LOG_DETAIL, r.get(), r ? r->object : nullptr,
            "Error sending telegram on monitoring line: " + ec.message());
        mon_out_.clear();
        return;
    }
    if (!mon_out_.empty()) write_monitor_queue(gen, lk);
}

void tcp_link::clear_monitor_queue() {
    // A write still under way belongs to a closed line: it ends with an
    // error that is not looked at.
    mon_out_.clear();
    mon_writing_ = false;
}

void tcp_link::read_monitor(unsigned gen) {
    mon_.async_read_some(asio::buffer(mon_in_), [self = self(), gen](const error_code& e, std::size_t n) {
        self->on_mon_read(gen, e, n);
    });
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
        state_ = ls_disconnected;
        close_reason_ = "Monitor line disconnected: " + ec.message();
        std::string why = close_reason_;
        // The command line ends here too, not when its own read notices: a
        // callback below may connect again, which makes that read stale,
        // and the running request (or a connect whose command line is not
        // up yet) would then never complete.
        ++conn_gen_;
        stop_timer();
        clear_monitor_queue();
        std::shared_ptr<d_req> connect = std::move(connecting_);
        exchange_actions a = ex_.shut(D_ERR_NOT_CONNECTED, why);
        lk.unlock();
        log(D_LOG_WARNING, nullptr, system(), why);
        engine_closed();
        if (connect) {
            connect->end_run();
            connect->fail(D_ERR_NOT_CONNECTED, why);
        }
        lk.lock();
        act(lk, std::move(a)); // fails the running request, then asks the engine for more
        return;
    }
    lk.unlock();
    // The buffer and the line reader are this read's alone until the next
    // read starts, so the lines go to the engine straight from them. The
    // system is looked up per line: an update's callback may delete it.
    mon_lines_.feed(mon_in_.data(), n, [&](const char* d, std::size_t c) {
        trace(1, 1, d, c);
        if (d_system* s = system()) s->queue().monitor_line(std::string_view(d, c));
    });
    if (mon_lines_.take_dropped())
        log(D_LOG_ERROR, nullptr, system(),
            "Dropped a monitoring-line telegram longer than " + std::to_string(k_max_line >> 20) + " MiB");
    lk.lock();
    if (gen == conn_gen_ && state_ != ls_disconnected) read_monitor(gen);
}

} // namespace velic
