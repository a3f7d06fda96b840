// The link over a serial line: one line for requests and polls, with the
// unit's echo removed and a recovery attempt after a time-out.
#pragma once

#include "link.h"

#include <boost/asio/serial_port.hpp>
#include <boost/asio/streambuf.hpp>

#include <optional>

namespace velic {

struct serial_settings {
    unsigned data_bits = 8;
    char parity = 'N';          // N, O or E
    std::string stop_bits = "1"; // "1", "1.5" or "2"
    std::optional<std::string> flow; // "no", "sw" or "hw" when named
};

// Reads "8N1", "8N1.5", "7E2,hw", "8N1.5,sw"; nullopt for anything else.
std::optional<serial_settings> parse_serial_settings(const std::string& text);

// The device a port name opens: a bare name is looked up among the system's
// devices, a path (or a Windows device name) is taken as it is.
std::string serial_device_name(const std::string& port);

// Removes the echo of the sent telegram lines from the start of a received
// chunk; returns where the unit's own text begins. Lines not yet echoed
// stay in `sent`. On a mismatch `sent` is emptied and `mismatch` set.
std::size_t remove_echo(std::string& sent, const char* chunk, std::size_t n, bool& mismatch);

class serial_link : public link {
public:
    serial_link(d_system* sys, std::string port, unsigned baud, std::string settings);
    ~serial_link() override;

    void start_request(const std::shared_ptr<d_req>& r) override;
    void close() override;

private:
    using error_code = boost::system::error_code;
    using lock = std::unique_lock<std::mutex>;

    std::shared_ptr<serial_link> self() { return std::static_pointer_cast<serial_link>(shared_from_this()); }
    void open_port(unsigned gen, const std::shared_ptr<d_req>& r);
    void close_port(unsigned gen, const std::shared_ptr<d_req>& r);
    void fail_open(lock& lk, const std::shared_ptr<d_req>& r, const std::string& why);
    void on_deadline() override;
    void read(bool greeting);
    std::chrono::milliseconds transmission_time(std::size_t bytes) const;
    std::string actual_conn_str();
    void close_quietly();
    void close_port_logged();

    void on_write(unsigned gen, const error_code& ec);
    void on_read(unsigned gen, const error_code& ec, std::size_t n);
    void on_recovery_read(unsigned gen, const error_code& ec, std::size_t n);

    std::string port_name_;
    unsigned baud_;
    unsigned actual_baud_ = 0;
    std::string settings_;
    std::string sent_; // telegram text whose echo is still expected
    boost::asio::serial_port port_;
    boost::asio::streambuf in_;
    std::string out_;
    unsigned conn_gen_ = 0;
};

} // namespace velic
