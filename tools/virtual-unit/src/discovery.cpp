/*
 * Builds the one-line identity answer and serves it on a UDP socket to clients that send
 * "whoareyou?". receive re-arms itself after every datagram, so the loop stops only when the
 * receive is cancelled.
 */
#include "discovery.h"

#include "log.h"

namespace vu {

std::string discovery_answer(const Identity& id, const std::string& host, unsigned cmd_port, unsigned mon_port) {
    // Text fields go through quote_string, while the features and the two ports stay bare numbers,
    // all joined by single blanks in parentheses.
    return "(" + quote_string(id.serial_number) + " " + quote_string(id.firmware) + " " + quote_string(id.protocol) +
           " " + quote_string(id.type) + " " + quote_string(id.model_name) + " " + quote_string(id.label) + " " +
           std::to_string(id.features) + " " + quote_string(host) + " " + std::to_string(cmd_port) + " " +
           std::to_string(mon_port) + ")";
}

DiscoveryResponder::DiscoveryResponder(asio::io_context& io, const asio::ip::address& host, unsigned short port,
                                       std::string answer)
    : socket_(io, asio::ip::udp::endpoint(host, port)), answer_(std::move(answer)) {
    receive();
}

void DiscoveryResponder::receive() {
    socket_.async_receive_from(asio::buffer(buf_), sender_, [this](const boost::system::error_code& ec, size_t n) {
        // Cancellation ends the loop without re-arming. Any other error is logged and receiving
        // goes on.
        if (ec == asio::error::operation_aborted) return;
        if (ec) {
            log("discovery: ", ec.message());
        } else if (std::string_view(buf_.data(), n) != "whoareyou?") {
            log("discovery: ignored datagram from ", sender_, ": ", printable(std::string(buf_.data(), n)));
        } else if (!sender_.address().is_loopback()) {
            // This unit only ever talks to its own machine.
            log("discovery: not answering ", sender_, ", which is not a loopback address");
        } else {
            // Each send gets its own copy of the answer, held by the handler, so the buffer
            // outlives the asynchronous send even when several answers are in flight.
            auto answer = std::make_shared<std::string>(answer_);
            socket_.async_send_to(asio::buffer(*answer), sender_, [answer](const boost::system::error_code& e, size_t) {
                if (e) log("discovery: answer not sent: ", e.message());
            });
        }
        receive();
    });
}

} // namespace vu
