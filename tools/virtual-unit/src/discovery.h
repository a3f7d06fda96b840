// Answers the "whoareyou?" question of clients looking for units.
#pragma once

#include "server.h"

namespace vu {

// The answer datagram: ("SERIAL" "FIRMWARE" "PROTOCOL" "TYPE" "MODEL" "LABEL" FEATURES "IP" CMDPORT MONPORT)
std::string discovery_answer(const Identity& id, const std::string& host, unsigned cmd_port, unsigned mon_port);

class DiscoveryResponder {
public:
    DiscoveryResponder(asio::io_context& io, const asio::ip::address& host, unsigned short port, std::string answer);
    unsigned short port() const { return socket_.local_endpoint().port(); }

private:
    void receive();
    asio::ip::udp::socket socket_;
    asio::ip::udp::endpoint sender_;
    std::array<char, 512> buf_;
    std::string answer_;
};

} // namespace vu
