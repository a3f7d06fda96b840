// Discovery of units by UDP broadcast.
#pragma once

#include "request.h"

#include <boost/asio/ip/address.hpp>

#include <memory>
#include <string>
#include <unordered_map>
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

// The systems that answers of one discovery merge into, by the address and
// command port of their TCP link, and how many systems it made.
class discovery_index {
public:
    // Knows every listed system with a TCP link now.
    discovery_index();
    d_system* find(const std::string& address, unsigned short port) const;
    void add(d_system* sys);

    // A flood of spoofed answers must not make a system each.
    static constexpr std::size_t max_created = 1024;
    std::size_t created = 0;
    bool warned = false;

private:
    static std::string key(const std::string& address, unsigned short port);
    std::unordered_map<std::string, std::weak_ptr<d_object>> map_;
};

// Reads one answer datagram; returns the (new or merged) system, or null
// when the answer is dropped (logged).
d_system* read_answer(const std::string& text, const std::string& sender_address, discovery_index& index);
d_system* read_answer(const std::string& text, const std::string& sender_address);

// Starts a discovery (an empty address: broadcast on every interface),
// canceling the one before.
d_req* start_browse(const std::string& address, int flag);
void cancel_browse(d_req* r);
void browse_sockets(std::vector<int>& out);

// Reads the target of a discovery: an IP address (the unit's well-known
// port), or "address:port" / "[v6 address]:port". False when unreadable.
bool parse_discovery_target(const std::string& text, boost::asio::ip::address& address, unsigned short& port,
                            std::string& error);

} // namespace velic
