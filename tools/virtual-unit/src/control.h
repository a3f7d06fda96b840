// Commands on standard input that script the unit while clients are connected.
#pragma once

#include "server.h"

#include <boost/asio/posix/stream_descriptor.hpp>

namespace vu {

class ControlChannel {
public:
    ControlChannel(Context& ctx, ProductSimulation* sim, std::function<void()> quit);
    // Reads standard input line by line; end of input only ends the reading.
    void start();
    // Runs one command and returns its answer line ("ok", "error: ...", or the value asked for).
    std::string execute(const std::string& line);

private:
    void read();

    Context& ctx_;
    ProductSimulation* sim_;
    std::function<void()> quit_;
    asio::posix::stream_descriptor in_;
    asio::streambuf buf_;
};

} // namespace vu
