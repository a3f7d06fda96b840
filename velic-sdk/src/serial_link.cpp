/*
 * Runs the link over a serial port: it parses the settings text, opens the device for this program
 * alone, applies baud and framing, and then exchanges telegrams through the base link's exchange.
 * Connects and disconnects are posted to the loop and carried out in open_port and close_port.
 * Every read, write and posted open carries the connection generation it started under, and close,
 * close_lines and close_port bump conn_gen_, so late completions return without touching state.
 * Writes go one at a time: text sent while a write is pending waits in next_out_ until it ends.
 */
#include "serial_link.h"

#include "engine.h"
#include "log.h"
#include "runtime.h"
#include "telegram.h"

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#include <cerrno>
#include <cstring>

#if defined(__linux__)
#include <sys/ioctl.h>
#include <termios.h>
#endif

namespace asio = boost::asio;

namespace velic {

// Only the length tells the forms apart: 3 is "8N1", 5 is "8N1.5", 6 is "7E2,hw" and 8 is
// "8N1.5,sw". So "8N2,hw" takes stop "2" and flow "hw", and the comma position is checked for the
// two long forms.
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
    // Data bits come from the first digit and must be 5 to 8, so "9N1" fails.
    if (t[0] < '5' || t[0] > '8') return std::nullopt;
    s.data_bits = unsigned(t[0] - '0');
    if (t[1] != 'N' && t[1] != 'O' && t[1] != 'E') return std::nullopt;
    s.parity = t[1];
    // Lengths 3 and 6 carry a one-character stop field that must be 1 or 2. Lengths 5 and 8 carry
    // three characters that must be exactly "1.5", so "8N2.5" fails.
    if (t.size() == 3 || t.size() == 6) {
        if (stop != "1" && stop != "2") return std::nullopt;
    } else if (stop != "1.5") {
        return std::nullopt;
    }
    s.stop_bits = stop;
    // Without a flow field, flow stays nullopt, and open_port then leaves the port's flow control
    // untouched.
    if (!flow.empty()) {
        if (flow != "no" && flow != "sw" && flow != "hw") return std::nullopt;
        s.flow = flow;
    }
    return s;
}

std::string serial_device_name(const std::string& port) {
#if defined(_WIN32)
    // A name starting with a backslash is used as given; otherwise the device prefix is added, so
    // COM12 becomes \\.\COM12.
    return (!port.empty() && port[0] == '\\') ? port : "\\\\.\\" + port;
#else
    // A name with no slash becomes a device under /dev: ttyUSB0 becomes /dev/ttyUSB0.
    return port.find('/') == std::string::npos ? "/dev/" + port : port;
#endif
}

namespace {

exchange_options serial_options() {
    exchange_options o;
    o.echo = true;
    o.recover = true;
    o.greeting_output = false;
    o.recovery = timeouts().serial_recovery;
    o.write_error = "Error sending telegram on serial port: ";
    return o;
}

} // namespace

serial_link::serial_link(d_system* sys, std::string port, unsigned baud, std::string settings)
    : link(sys, serial_options()), port_name_(std::move(port)), baud_(baud), settings_(std::move(settings)),
      port_(io()) {
    // Names the requested settings until a connect succeeds, when open_port replaces it with what
    // the driver reports.
    conn_str_ = "serial://" + port_name_ + "@" + std::to_string(baud_) + "/" + settings_;
}

serial_link::~serial_link() { release_port(); }

// Two programs on one line (the GUI and the flashing tool, or two GUIs)
// would read each other's replies: the port is taken for this one alone.
bool serial_link::open_exclusive(std::string& why) {
    error_code ec;
    port_.open(serial_device_name(port_name_), ec);
    if (ec) {
        why = ec.message();
        return false;
    }
#if defined(__linux__)
    int fd = port_.native_handle();
    // Privileged processes may open a port that another holds exclusively;
    // they must still not share it.
#if defined(TIOCGEXCL)
    int taken = 0;
    // TIOCGEXCL tells whether another open has already marked the port exclusive; that counts as
    // busy even for privileged processes.
    if (ioctl(fd, TIOCGEXCL, &taken) == 0 && taken) {
        port_.close(ec);
        why = std::strerror(EBUSY);
        return false;
    }
#endif
    // Marking the port exclusive makes later opens by others fail; if the mark cannot be set, the
    // port is closed again.
    if (ioctl(fd, TIOCEXCL) != 0) {
        why = std::strerror(errno);
        port_.close(ec);
        return false;
    }
#endif
    return true;
}

void serial_link::release_port() {
    // Cleared before the early return, so a reconnect starts with no queued text even when the
    // port was already closed.
    write_pending_ = false; // closing ends the write
    next_out_.clear();
    if (!port_.is_open()) return;
#if defined(__linux__)
    ioctl(port_.native_handle(), TIOCNXCL); // the mark would outlive this program's use of the port
#endif
    error_code ec;
    port_.close(ec);
    if (ec) log(D_LOG_DETAIL, nullptr, system(), "Error closing serial port" + ec.message());
}

void serial_link::close() {
    lock lk(mu_);
    detach();
    // The bump makes every read, write or posted open still in flight return at its generation
    // check.
    ++conn_gen_;
    stop_timer();
    ex_.shut(D_ERR_CANCELED, "Request canceled"); // the engine completes what it holds
    connecting_.reset();
    release_port();
    state_ = ls_disconnected;
}

void serial_link::close_lines() {
    ++conn_gen_;
    stop_timer();
    release_port();
    state_ = ls_disconnected;
}

std::chrono::milliseconds serial_link::transmission_time(std::size_t bytes) const {
    unsigned baud = actual_baud_ ? actual_baud_ : baud_;
    if (baud == 0) return std::chrono::milliseconds(0);
    // Integer division truncates: 2400 bytes at 9600 baud gives 24000/9600 = 2 s, and anything
    // under a second gives zero. The baud read back from the driver is used once it is known.
    return std::chrono::seconds(bytes * 10 / baud); // whole seconds at 10 bit times per byte
}

// The port is read all the time it is open: input that no request waits
// for is dropped as it comes.
void serial_link::read() {
    unsigned gen = conn_gen_;
    port_.async_read_some(asio::buffer(in_), [self = self(), gen](const error_code& ec, std::size_t n) {
        self->on_read(gen, ec, n);
    });
}

void serial_link::on_read(unsigned gen, const error_code& ec, std::size_t n) {
    lock lk(mu_);
    // A read from an earlier connection ends here without touching the current one.
    if (gen != conn_gen_) return;
    if (ec) return command_broken(lk, ec.message());
    command_received(lk, in_.data(), n, [this] { read(); });
}

// Always returns false: completion arrives later through on_write and command_written. While a
// write is pending, out_ is still in use, so the new text is appended to next_out_.
bool serial_link::send_command(std::string text) {
    if (write_pending_) {
        next_out_ += text;
        return false;
    }
    out_ = std::move(text);
    start_write();
    return false;
}

void serial_link::start_write() {
    write_pending_ = true;
    unsigned gen = conn_gen_;
    asio::async_write(port_, asio::buffer(out_), [self = self(), gen](const error_code& e, std::size_t) {
        self->on_write(gen, e);
    });
}

void serial_link::on_write(unsigned gen, const error_code& ec) {
    {
        lock lk(mu_);
        if (gen != conn_gen_) return;
        write_pending_ = false;
        // Only the last of the chained writes reports to command_written; a failed write drops the
        // queued text instead of sending it.
        if (!ec && !next_out_.empty()) {
            // the stalled write is done; the exchange waits for the one after it
            out_ = std::move(next_out_);
            next_out_.clear();
            start_write();
            return;
        }
        next_out_.clear();
    }
    command_written(ec);
}

void serial_link::start_request(const std::shared_ptr<d_req>& r) {
    lock lk(mu_);
    switch (r->type) {
    case D_REQ_CONNECT: {
        if (state_ != ls_disconnected) {
            lk.unlock();
            return post_failure(r, D_ERR_CONNECTED, "Already connected");
        }
        forget_exchange();
        state_ = ls_connecting;
        connecting_ = r;
        // The new generation invalidates anything still pending from a previous connection, and
        // the open itself runs later from the loop, not inside start_request.
        unsigned gen = ++conn_gen_;
        asio::post(io(), [self = self(), gen, r] { self->open_port(gen, r); });
        return;
    }
    case D_REQ_DISCONNECT: {
        if (state_ == ls_disconnected) {
            lk.unlock();
            return post_failure(r, D_ERR_NOT_CONNECTED, "Not connected");
        }
        // Marked busy at once, so further requests see the link in use until close_port runs.
        state_ = ls_busy;
        asio::post(io(), [self = self(), r] { self->close_port(r); });
        return;
    }
    default: break;
    }
    ex_.set_recovery_time(timeouts().serial_recovery);
    start_exchange(lk, r);
}

// Unlocks before the engine and the request are called, since they run outside the link's lock.
// The order is: the engine learns the link closed, the run ends, the request fails, then the
// engine is asked for the next one.
void serial_link::fail_open(lock& lk, const std::shared_ptr<d_req>& r, const std::string& why) {
    release_port();
    connecting_.reset();
    state_ = ls_disconnected;
    lk.unlock();
    engine_closed();
    r->end_run();
    r->fail(D_ERR_NOT_CONNECTED, why);
    engine_next();
}

void serial_link::open_port(unsigned gen, const std::shared_ptr<d_req>& r) {
    lock lk(mu_);
    // A close or disconnect after the open was posted bumped the generation, so this stale open
    // does nothing.
    if (gen != conn_gen_) return;
    std::string why;
    if (!open_exclusive(why)) return fail_open(lk, r, why);
    error_code ec;
    // A baud of 0 keeps the rate the driver already has.
    if (baud_ != 0) port_.set_option(asio::serial_port::baud_rate(baud_), ec);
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
    // Reads back what the driver really set, so the connection string shows the actual rate and
    // framing, and actual_baud_ then feeds transmission_time.
    std::string actual = actual_conn_str();
    {
        std::lock_guard<std::mutex> g(str_mu_);
        conn_str_ = actual;
    }
    state_ = ls_monitor_up; // open, waiting for the first prompt
    // The lock is dropped while engine_up runs; a close in that time bumps the generation, which
    // is checked again before reading starts.
    lk.unlock();
    engine_up();
    lk.lock();
    if (gen != conn_gen_) return;
    std::string text;
    r->write_telegram(text);
    if (text.empty()) text = ")\n"; // makes the unit answer with a prompt
    read();
    open_exchange(lk, r, std::move(text), timeouts().serial_recovery);
}

// Errors from get_option are ignored: an option that cannot be read keeps its default-constructed
// value in the string.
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

void serial_link::close_port(const std::shared_ptr<d_req>& r) {
    lock lk(mu_);
    stop_timer();
    // The port is released before the generation changes; the bump makes the read that ends with
    // the close's error return silently, and finish_disconnect completes the request.
    release_port();
    ++conn_gen_;
    finish_disconnect(lk, r);
}

} // namespace velic
