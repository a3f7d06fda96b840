// Discovery of units by UDP broadcast.
#pragma once

#include "request.h"

#include <boost/asio/ip/address.hpp>

#include <string>
#include <vector>

namespace velic {

struct interface_info {
    bool broadcast = false; // the interface can broadcast
    boost::asio::ip::address_v4 address;
    boost::asio::ip::address_v4 netmask;
    boost::asio::ip::address_v4 reported_broadcast;
};

// Where the question goes for a list of interfaces: the directed broadcast
// address of each broadcast-capable one, or, when there is exactly one, the
// broadcast address the system reports for it. Empty when none can broadcast.
std::vector<boost::asio::ip::address_v4> broadcast_targets(const std::vector<interface_info>& interfaces);

// Reads one answer datagram; returns the (new or merged) system, or null
// when the answer is dropped (logged).
d_system* read_answer(const std::string& text, const std::string& sender_address);

void cancel_browse(d_req* r);
void browse_sockets(std::vector<int>& out);

// Reads the target of a discovery: an IP address (the unit's well-known
// port), or "address:port" / "[v6 address]:port". False when unreadable.
bool parse_discovery_target(const std::string& text, boost::asio::ip::address& address, unsigned short& port,
                            std::string& error);

} // namespace velic
