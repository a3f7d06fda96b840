// The serial line: a pseudo-terminal whose other side a client opens like a serial port.
#pragma once

#include "command_session.h"

#include <boost/asio/posix/stream_descriptor.hpp>

namespace vu {

class SerialPort {
public:
    explicit SerialPort(Context& ctx); // throws std::runtime_error when no pseudo-terminal can be had
    ~SerialPort();
    const std::string& path() const { return path_; }

private:
    class Session;

    void wait_for_client();
    void read();
    void client_gone();

    Context& ctx_;
    std::string path_;
    asio::posix::stream_descriptor master_;
    asio::steady_timer poll_timer_;
    std::shared_ptr<Session> session_;
    std::array<char, 4096> buf_;
};

} // namespace vu
