#include "serial.h"

#include "log.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace vu {

// A client session on the pseudo-terminal; writes go to the master side that the port keeps.
class SerialPort::Session : public CommandSession {
public:
    Session(Context& ctx, asio::posix::stream_descriptor& master) : CommandSession(ctx, true), master_(master) {}

private:
    void write_bytes(std::shared_ptr<std::string> data, WriteDone done) override {
        asio::async_write(master_, asio::buffer(*data),
                          [data, done](const boost::system::error_code& ec, size_t) { done(ec); });
    }
    // The pseudo-terminal stays for the next client; only this session ends.
    void close_transport() override {}

    asio::posix::stream_descriptor& master_;
};

namespace {
void make_raw(int fd) {
    termios t{};
    if (tcgetattr(fd, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(fd, TCSANOW, &t);
    }
}
} // namespace

SerialPort::SerialPort(Context& ctx) : ctx_(ctx), master_(ctx.io), poll_timer_(ctx.io) {
    int master = -1, slave = -1;
    char name[256] = {};
    if (openpty(&master, &slave, name, nullptr, nullptr) != 0)
        throw std::runtime_error(std::string("cannot open a pseudo-terminal: ") + std::strerror(errno));
    make_raw(master);
    make_raw(slave);
    // Not holding the client side open lets the master see when a client comes and goes.
    ::close(slave);
    path_ = name;
    master_.assign(master);
    wait_for_client();
}

SerialPort::~SerialPort() {
    if (session_) session_->close();
}

void SerialPort::wait_for_client() {
    pollfd p{master_.native_handle(), POLLIN, 0};
    bool hung_up = ::poll(&p, 1, 0) >= 0 && (p.revents & POLLHUP);
    if (!hung_up) {
        session_ = std::make_shared<Session>(ctx_, master_);
        ctx_.command_sessions.push_back(session_);
        log("serial line: client opened ", path_);
        read();
        return;
    }
    // The master gives no event when a client opens the other side, so look again shortly.
    poll_timer_.expires_after(std::chrono::milliseconds(20));
    poll_timer_.async_wait([this](const boost::system::error_code& ec) {
        if (!ec) wait_for_client();
    });
}

void SerialPort::read() {
    master_.async_read_some(asio::buffer(buf_), [this](const boost::system::error_code& ec, size_t n) {
        if (ec == asio::error::operation_aborted) return;
        if (ec) {
            client_gone();
            return;
        }
        if (session_) session_->received(buf_.data(), n);
        read();
    });
}

void SerialPort::client_gone() {
    log("serial line: client closed ", path_);
    if (session_) session_->close();
    session_.reset();
    // Replies the client did not read would greet the next client: drop them.
    int fd = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd >= 0) {
        tcflush(fd, TCIFLUSH);
        ::close(fd);
    }
    wait_for_client();
}

} // namespace vu
