// The link over a serial line: one line for requests and polls, with the
// unit's echo removed and a recovery attempt after a time-out.
#pragma once

#include "link.h"

#include <boost/asio/serial_port.hpp>

#include <array>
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

class serial_link : public link {
public:
    serial_link(d_system* sys, std::string port, unsigned baud, std::string settings);
    ~serial_link() override;

    void start_request(const std::shared_ptr<d_req>& r) override;
    void close() override;

private:
    using error_code = boost::system::error_code;

    std::shared_ptr<serial_link> self() { return std::static_pointer_cast<serial_link>(shared_from_this()); }
    void open_port(unsigned gen, const std::shared_ptr<d_req>& r);
    void close_port(const std::shared_ptr<d_req>& r);
    void fail_open(lock& lk, const std::shared_ptr<d_req>& r, const std::string& why);
    // Opens the device for this program alone; false with the reason.
    bool open_exclusive(std::string& why);
    void release_port();
    bool send_command(std::string text) override;
    void close_lines() override;
    void read();
    std::chrono::milliseconds transmission_time(std::size_t bytes) const override;
    std::string actual_conn_str();

    void on_write(unsigned gen, const error_code& ec);
    void on_read(unsigned gen, const error_code& ec, std::size_t n);

    std::string port_name_;
    unsigned baud_;
    unsigned actual_baud_ = 0;
    std::string settings_;
    boost::asio::serial_port port_;
    std::array<char, 4096> in_;
    std::string out_;
    // A write that stalls (the other side reads nothing) still owns out_
    // when a recovery writes again: the later text waits for it.
    bool write_pending_ = false;
    std::string next_out_;
    void start_write();
};

} // namespace velic
