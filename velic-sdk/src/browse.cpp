/*
 * Finds units on the network by sending a question datagram over UDP, either to one given address
 * or to the directed broadcast address of each broadcast-capable interface, and turns each answer
 * into a d_system. start_browse cancels any earlier discovery, publishes the new request and
 * channel in globals under g_mu, opens the socket, starts receiving and sends the question. Each
 * datagram goes from on_receive through read_answer, which parses the parenthesised field list and
 * either merges it into a known system through discovery_index or creates a new one, up to a cap.
 * The request completes once per accepted answer and keeps running. cancel_browse closes the
 * socket under the channel mutex, taking g_mu first and the channel mutex second, so that the
 * pending receive ends.
 */
#include "browse.h"

#include "engine.h"
#include "log.h"
#include "runtime.h"
#include "tcp_link.h"
#include "telegram.h"

#include <boost/asio/ip/udp.hpp>
#include <boost/asio/post.hpp>

#include <array>
#include <charconv>
#include <mutex>

#if !defined(_WIN32)
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#endif

namespace asio = boost::asio;
using asio::ip::udp;

namespace velic {

namespace {

// This port is used for broadcasts and for an address given without a port.
constexpr unsigned short k_discovery_port = 60010;
const char k_question[] = "whoareyou?";

// The question and the answers travel over UDP here and not over a link, so both telegram
// overrides do nothing.
struct browse_req : d_req {
    browse_req(std::string addr, int f) : d_req(D_REQ_BROWSE, nullptr), address(std::move(addr)), flag(f != 0) {}
    void write_telegram(std::string&) override {}
    void handle_reply(std::string_view) override {}

    std::string address;
    bool flag;
    // This is the source of the datagram being handled, copied out of the channel before its
    // buffer is reused.
    udp::endpoint sender;
};

// Each discovery has one channel. Its mu serialises the socket, buffer and sender between the
// receive handler and cancel_browse.
struct channel {
    std::mutex mu;
    udp::socket socket{io()};
    std::array<char, 512> buffer{};
    udp::endpoint sender;
    // The index is shared by all answers of one discovery, so repeated answers from a unit merge
    // and the creation cap counts across the whole discovery.
    discovery_index known;
};

std::shared_ptr<browse_req> g_request;
std::shared_ptr<channel> g_channel;
std::mutex g_mu; // guards the two pointers above

// A quoted field is a string literal: its escapes are read as such.
std::string unquote(std::string_view s) {
    // Text that is unquoted or shorter than two characters is returned as it is. When parse_scalar
    // rejects a quoted field, only the outer quotes are removed.
    if (s.size() < 2 || s.front() != '"' || s.back() != '"') return std::string(s);
    d_value v = parse_scalar(s, D_STRING);
    if (v.kind == D_STRING) return std::get<std::string>(v.content);
    return std::string(s.substr(1, s.size() - 2));
}

// from_chars accepts no sign or leading space, and the end check rejects trailing characters, so
// "80x" fails. With max 65535, "65536" fails, and a value too large for unsigned long long fails
// through ec.
template <class T> bool whole_number(std::string_view s, T max, T& out) {
    if (s.empty()) return false;
    unsigned long long v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size() || v > max) return false;
    out = T(v);
    return true;
}

// The machine's interfaces, or false when the list cannot be read.
bool list_interfaces(std::vector<interface_info>& out, std::string& error) {
#if defined(_WIN32)
    udp::socket s(io());
    boost::system::error_code ec;
    s.open(udp::v4(), ec);
    if (ec) {
        error = ec.message();
        return false;
    }
    // This list has room for 20 interfaces, and bytes reports how much of it was filled.
    INTERFACE_INFO list[20];
    DWORD bytes = 0;
    if (WSAIoctl(s.native_handle(), SIO_GET_INTERFACE_LIST, nullptr, 0, list, sizeof list, &bytes, nullptr,
                 nullptr) != 0) {
        error = boost::system::error_code(WSAGetLastError(), asio::error::get_system_category()).message();
        return false;
    }
    for (DWORD i = 0; i < bytes / sizeof(INTERFACE_INFO); ++i) {
        interface_info info;
        info.broadcast = (list[i].iiFlags & IFF_BROADCAST) != 0;
        info.address = asio::ip::make_address_v4(ntohl(list[i].iiAddress.AddressIn.sin_addr.s_addr));
        info.netmask = asio::ip::make_address_v4(ntohl(list[i].iiNetmask.AddressIn.sin_addr.s_addr));
        info.reported_broadcast = asio::ip::make_address_v4(ntohl(list[i].iiBroadcastAddress.AddressIn.sin_addr.s_addr));
        out.push_back(info);
    }
    return true;
#else
    ifaddrs* head = nullptr;
    if (getifaddrs(&head) != 0) {
        error = boost::system::error_code(errno, boost::system::system_category()).message();
        return false;
    }
    for (ifaddrs* i = head; i; i = i->ifa_next) {
        // Only IPv4 entries are taken, and an interface with several IPv4 addresses gives one
        // entry for each.
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
        interface_info info;
        // On this platform an interface must also be up to count as broadcast-capable.
        info.broadcast = (i->ifa_flags & IFF_BROADCAST) != 0 && (i->ifa_flags & IFF_UP) != 0;
        // A missing sockaddr becomes the unspecified address.
        auto v4 = [](const sockaddr* a) {
            return a ? asio::ip::make_address_v4(ntohl(reinterpret_cast<const sockaddr_in*>(a)->sin_addr.s_addr))
                     : asio::ip::address_v4();
        };
        info.address = v4(i->ifa_addr);
        info.netmask = v4(i->ifa_netmask);
        // The broadcast address is read only for entries that can broadcast, so the others keep
        // the unspecified address.
        if (info.broadcast) info.reported_broadcast = v4(i->ifa_broadaddr);
        out.push_back(info);
    }
    // The list can be freed here because each entry already holds copies of its addresses.
    freeifaddrs(head);
    return true;
#endif
}

// The failure is delivered from the io loop, so start_browse returns the handle before any
// callback for it runs.
void post_error(const std::shared_ptr<browse_req>& r, int code, std::string text) {
    asio::post(io(), [r, code, text = std::move(text)] {
        r->end_run();
        r->state = st_canceled; // nothing more will arrive
        r->fail(code, text);
    });
}

void receive(const std::shared_ptr<channel>& ch, const std::shared_ptr<browse_req>& r);

// This runs on the io loop for each datagram and for each ending of the pending receive.
void on_receive(const std::shared_ptr<channel>& ch, const std::shared_ptr<browse_req>& r,
                const boost::system::error_code& ec, std::size_t n) {
    std::unique_lock<std::mutex> lk(ch->mu);
    // Cancellation is checked first because cancel_browse closes the socket, which ends the
    // receive with operation_aborted. The request therefore fails as canceled and is not silently
    // dropped.
    if (r->cancel_requested()) {
        r->end_run();
        lk.unlock();
        r->fail(D_ERR_CANCELED, "Request canceled");
        return;
    }
    // Neither a completion nor a new receive happens here, so the receive chain for this channel
    // stops.
    if (ec == asio::error::operation_aborted || !ch->socket.is_open()) return; // channel replaced
    if (ec) {
        // Any other receive error is only logged, and receiving continues below.
        log(D_LOG_WARNING, r.get(), nullptr, "Error receiving broadcast response: " + ec.message());
    } else {
        // The sender and the payload are copied while the lock is held. The lock is then released
        // so that a completion callback can call cancel_browse, which takes this mutex.
        r->sender = ch->sender;
        r->end_run();
        std::string text(ch->buffer.data(), n);
        lk.unlock();
        // Answers that are dropped produce no completion. Parsing runs unlocked on the copied
        // text.
        if (d_system* sys = read_answer(text, r->sender.address().to_string(), ch->known)) {
            // The reference keeps the system alive during the callback and is cleared afterwards,
            // so the request does not hold the system once the callback returns.
            r->object_ref = sys->shared_from_this();
            r->object = sys;
            r->complete(0, "Success");
            r->object = nullptr;
            r->object_ref.reset();
        }
        lk.lock();
        // The callback may have canceled the discovery, so the check is repeated before receiving
        // again.
        if (r->cancel_requested()) {
            lk.unlock();
            r->state = st_canceled;
            r->fail(D_ERR_CANCELED, "Request canceled");
            return;
        }
        // Going back to running lets the next answer complete the same request again.
        r->state = st_running;
    }
    receive(ch, r);
}

void receive(const std::shared_ptr<channel>& ch, const std::shared_ptr<browse_req>& r) {
    // The handler captures ch and r by value, so it keeps the channel and the request alive until
    // it runs, even after the globals are replaced.
    ch->socket.async_receive_from(asio::buffer(ch->buffer), ch->sender,
                                  [ch, r](const boost::system::error_code& ec, std::size_t n) {
                                      on_receive(ch, r, ec, n);
                                  });
}

void close_channel(channel& ch) {
    boost::system::error_code ec;
    ch.socket.close(ec);
    if (ec) log(D_LOG_DETAIL, nullptr, nullptr, "Error closing browse socket" + ec.message());
}

} // namespace

// Each target is the interface address with every host bit set, found by OR-ing the address with
// the inverted netmask. With a /24 mask, for example, the last byte becomes 255.
std::vector<asio::ip::address_v4> broadcast_targets(const std::vector<interface_info>& interfaces) {
    std::vector<asio::ip::address_v4> out;
    const interface_info* only = nullptr;
    for (auto& i : interfaces) {
        if (!i.broadcast) continue;
        only = &i;
        out.push_back(asio::ip::make_address_v4(i.address.to_uint() | ~i.netmask.to_uint()));
    }
    // only points to the last broadcast-capable entry, which is the sole one when exactly one
    // target was built.
    if (out.size() == 1) out[0] = only->reported_broadcast;
    return out;
}

bool parse_discovery_target(const std::string& text, asio::ip::address& address, unsigned short& port,
                            std::string& error) {
    boost::system::error_code ec;
    // The default port is set first, so a plain address keeps it.
    port = k_discovery_port;
    address = asio::ip::make_address(text, ec);
    if (!ec) return true;
    // This message is kept when the host:port form fails as well.
    error = ec.message();
    // "address:port" or "[v6 address]:port"
    auto colon = text.rfind(':');
    if (colon == std::string::npos) return false;
    std::string host = text.substr(0, colon);
    // "[::1]:5000" gives the host "::1" and the port 5000.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    unsigned short p = 0;
    boost::system::error_code hec;
    auto a = asio::ip::make_address(host, hec);
    // An empty port, as in "host:", fails in whole_number.
    if (hec || !whole_number<unsigned short>(std::string_view(text).substr(colon + 1), 65535, p)) return false;
    address = a;
    port = p;
    return true;
}

// The fields read are: 0 to 5 texts, 6 features, 7 the unit's IP, 8 the command port and 9 the
// monitor port. Each of fields 6 to 9 is optional.
d_system* read_answer(const std::string& text, const std::string& sender_address, discovery_index& index) {
    if (text.size() < 2 || text.front() != '(' || text.back() != ')') {
        log(D_LOG_WARNING, nullptr, nullptr, "Invalid telegram received: " + text);
        return nullptr;
    }
    auto fields = split_tokens(std::string_view(text).substr(1, text.size() - 2));
    if (fields.size() < 3) {
        log(D_LOG_WARNING, nullptr, nullptr, "Invalid telegram received: " + text);
        return nullptr;
    }
    std::string host = sender_address;
    // Field 7 replaces the sender address only when all of its text parses as an IP address.
    if (fields.size() > 7) {
        std::string ip = unquote(fields[7]);
        boost::system::error_code ec;
        asio::ip::make_address(ip, ec);
        if (ec || ip.find('\0') != std::string::npos) // the text must be the address, all of it
            log(D_LOG_INFO, nullptr, nullptr, "Invalid IP address in telegram, use the sender address");
        else
            host = ip;
    }
    bool bad = false;
    unsigned short cmd_port = 0, mon_port = 0;
    std::uint32_t features = 0;
    // Both port fields are checked before the answer is dropped, so each bad port is logged.
    if (fields.size() >= 10 && !whole_number<unsigned short>(fields[9], 65535, mon_port)) {
        log(D_LOG_WARNING, nullptr, nullptr, "Monitor port is no integer in range [0..65535]");
        bad = true;
    }
    if (fields.size() >= 9 && !whole_number<unsigned short>(fields[8], 65535, cmd_port)) {
        log(D_LOG_WARNING, nullptr, nullptr, "Command port is no integer in range [0..65535]");
        bad = true;
    }
    // Features must fit in 32 bits. They are stored as int32, so a value with the top bit set
    // becomes negative.
    if (fields.size() >= 7 && !whole_number<std::uint32_t>(fields[6], 4294967295u, features)) {
        log(D_LOG_WARNING, nullptr, nullptr, "System features is no 32 bits bit field");
        return nullptr;
    }
    if (bad) return nullptr;

    std::string texts[6];
    // Fields that are missing leave their texts empty.
    for (std::size_t i = 0; i < 6 && i < fields.size(); ++i) texts[i] = unquote(fields[i]);
    // An answer with fewer than eight fields carries no ports. Units whose first text starts with
    // the 11-character prefix get 50000 and no monitor port, and all others get 1998 and 1999.
    if (fields.size() < 8) {
        bool old_unit = texts[0].compare(0, 11, "Vistral-MLE") == 0;
        cmd_port = old_unit ? 50000 : 1998;
        mon_port = old_unit ? 0 : 1999;
    }
    // Features are copied only when the field exists, so a short answer keeps a merged system's
    // earlier features.
    auto update = [&](d_system* s) {
        if (fields.size() >= 7) s->features = std::int32_t(features);
        for (int i = 0; i < 6; ++i) s->texts[i] = texts[i];
        return s;
    };
    boost::system::error_code aec;
    auto address = asio::ip::make_address(host, aec);
    // A literal address is looked up before any link is built for it.
    if (!aec)
        if (d_system* known = index.find(address.to_string(), cmd_port)) return update(known);
    // Only systems created through this index count toward the cap, so merged answers do not. The
    // warning is logged once.
    if (index.created >= discovery_index::max_created) {
        if (!index.warned)
            log(D_LOG_WARNING, nullptr, nullptr,
                "Discovery made " + std::to_string(discovery_index::max_created) +
                    " systems; answers of further units are dropped");
        index.warned = true;
        return nullptr;
    }
    auto sys = std::make_shared<d_system>();
    use_classic_locale();
    auto l = std::make_shared<tcp_link>(sys.get(), host, cmd_port, mon_port);
    sys->link = l;
    // A host name is resolved by the link, and the lookup then uses the link's address text.
    if (aec) // a host name: known under the address it resolved to
        if (d_system* known = index.find(l->address_text(), cmd_port)) {
            // The extra link is closed, and the known system is updated instead.
            l->close();
            return update(known);
        }
    // A new system is updated, listed globally, indexed and counted, so a later answer from the
    // same unit merges into it.
    update(sys.get());
    add_system(sys);
    index.add(sys.get());
    ++index.created;
    return sys.get();
}

// Each call builds a fresh index from the current systems, so no cap or merging carries over
// between calls.
d_system* read_answer(const std::string& text, const std::string& sender_address) {
    discovery_index index;
    return read_answer(text, sender_address, index);
}

discovery_index::discovery_index() {
    for (auto& s : systems_snapshot()) add(s.get());
}

// The key is the address text and the port joined by a space.
std::string discovery_index::key(const std::string& address, unsigned short port) {
    return address + " " + std::to_string(port);
}

void discovery_index::add(d_system* sys) {
    tcp_link* t = sys->link ? sys->link->tcp() : nullptr;
    if (t) map_.emplace(key(t->address_text(), t->cmd_port()), sys->weak_from_this()); // the first listed wins
}

d_system* discovery_index::find(const std::string& address, unsigned short port) const {
    auto it = map_.find(key(address, port));
    if (it == map_.end()) return nullptr;
    // The index holds weak pointers, so a deleted system reads as absent.
    auto sys = std::static_pointer_cast<d_system>(it->second.lock());
    // deleted meanwhile, or its link changed
    if (!sys || !sys->listed) return nullptr;
    tcp_link* t = sys->link ? sys->link->tcp() : nullptr;
    // The key is checked again against the link's current address and port.
    return t && t->address_text() == address && t->cmd_port() == port ? sys.get() : nullptr;
}



// A request that is not the current discovery is only marked as canceled, and the current socket
// is left alone. g_mu is taken before the channel mutex.
void cancel_browse(d_req* r) {
    std::lock_guard<std::mutex> lk(g_mu);
    if (!g_request || g_request.get() != r || !g_channel) {
        if (r) r->cancel();
        return;
    }
    std::lock_guard<std::mutex> clk(g_channel->mu);
    r->cancel();
    // A request that is still queued is marked canceled here. A running one learns of the cancel
    // in on_receive once the receive is aborted.
    if (r->state == st_queued) r->state = st_canceled;
    close_channel(*g_channel);
}

// The handle is reported only while the current discovery can still receive.
void browse_sockets(std::vector<int>& out) {
    std::lock_guard<std::mutex> lk(g_mu);
    if (g_channel && g_request && !g_request->cancel_requested() && g_request->state != st_finished &&
        g_channel->socket.is_open())
        out.push_back(int(g_channel->socket.native_handle()));
}

d_req* start_browse(const std::string& address, int flag) {
    std::shared_ptr<browse_req> old;
    {
        std::lock_guard<std::mutex> lk(g_mu);
        // g_mu is released before cancel_browse because cancel_browse takes this non-recursive
        // mutex itself.
        old = g_request;
    }
    if (old) {
        if (!old->cancel_requested() && old->state != st_finished) cancel_browse(old.get());
        try {
            // Running the loop now delivers the old request's completion before the new globals
            // replace it. Exceptions are logged and ignored.
            poll_loop(); // the old discovery completes with -26 now
        } catch (const std::exception& e) {
            log(D_LOG_ERROR, nullptr, nullptr, e.what());
        }
    }
    auto r = std::make_shared<browse_req>(address, flag);
    r->state = st_running;
    auto ch = std::make_shared<channel>();
    {
        std::lock_guard<std::mutex> lk(g_mu);
        // The request and channel are published before setup, so cancel_browse can reach them even
        // when setup fails.
        g_request = r;
        g_channel = ch;
    }
    // Holding the channel mutex through setup makes a concurrent cancel_browse wait until the
    // socket is opened and receiving has started.
    std::lock_guard<std::mutex> lk(ch->mu);
    std::vector<udp::endpoint> targets;
    if (!r->address.empty()) {
        asio::ip::address a;
        unsigned short port;
        std::string error;
        if (!parse_discovery_target(r->address, a, port, error)) {
            post_error(r, D_ERR_ADDRESS, error);
            return r.get();
        }
        targets.emplace_back(a, port);
    } else {
        std::vector<interface_info> interfaces;
        std::string error;
        if (!list_interfaces(interfaces, error)) {
            log(D_LOG_ERROR, r.get(), nullptr, error);
            post_error(r, D_ERR_GENERIC, "Cannot get broadcast addresses");
            return r.get();
        }
        // An empty interface list and a list with no broadcast-capable interface are reported with
        // different texts.
        if (interfaces.empty()) {
            post_error(r, D_ERR_ADDRESS, "Cannot get broadcast addresses");
            return r.get();
        }
        for (auto& a : broadcast_targets(interfaces)) targets.emplace_back(a, k_discovery_port);
        if (targets.empty()) {
            post_error(r, D_ERR_ADDRESS, "No network interfaces detected");
            return r.get();
        }
    }
    boost::system::error_code ec;
    // The socket is opened for the family of the first target.
    ch->socket.open(targets.front().protocol(), ec);
    if (!ec && targets.front().protocol() == udp::v4()) ch->socket.set_option(asio::socket_base::broadcast(true), ec);
    if (ec) {
        // a failed socket ends the discovery with the system's reason
        log(D_LOG_ERROR, r.get(), nullptr, "Cannot open browse socket: " + ec.message());
        post_error(r, D_ERR_GENERIC, ec.message());
        return r.get();
    }
    // Receiving starts before any question is sent, so an early answer is not missed.
    receive(ch, r);
    for (auto& t : targets) {
        // Targets of another family are skipped. Broadcast targets are always IPv4.
        if (t.protocol() != targets.front().protocol()) continue;
        // Exactly 10 bytes are sent, which is the question without its terminating zero. Send
        // errors are ignored, and the captured channel keeps the socket alive until the send
        // completes.
        ch->socket.async_send_to(asio::buffer(k_question, 10), t, [ch](const boost::system::error_code&, std::size_t) {});
    }
    return r.get();
}

} // namespace velic
