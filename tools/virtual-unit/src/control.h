// Commands that script the unit while clients are connected: on standard input,
// and with --control-port on a loopback TCP port, for other programs.
#pragma once

#include "command_session.h"

#include <boost/asio/posix/stream_descriptor.hpp>

namespace vu {

class ControlChannel {
public:
    ControlChannel(Context& ctx, ProductSimulation* sim, std::function<void()> quit);
    // Reads standard input line by line; end of input only ends the reading.
    void start();
    // Runs one command and returns its answer line ("ok", "error: ...", or the value asked for).
    std::string execute(const std::string& line);
    // The commands, for --help and the command "help".
    static const char* summary();
    Context& context() const { return ctx_; }

private:
    void read();

    Context& ctx_;
    ProductSimulation* sim_;
    std::function<void()> quit_;
    asio::posix::stream_descriptor in_;
    asio::streambuf buf_;
};

// The control channel on TCP: any number of clients, one command per line,
// each answered with one line to the client that sent it.
class ControlServer {
public:
    ControlServer(ControlChannel& channel, const asio::ip::address& host, unsigned short port);
    unsigned short port() const { return acceptor_.port(); }

private:
    Acceptor acceptor_;
};

} // namespace vu
