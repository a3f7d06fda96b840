// The link over TCP: a command line for requests and replies, and an
// optional monitoring line for subscriptions and pushed updates.
#pragma once

#include "line_reader.h"
#include "link.h"

#include <boost/asio/ip/tcp.hpp>

#include <array>
#include <deque>

namespace velic {

// Runs the link over two TCP sockets to one address: cmd_ carries the command line of requests and
// replies, and mon_ carries the monitoring line of subscriptions and pushed updates, whose reads
// land in mon_in_. Every completion handler receives a generation number next to its error code.
// Monitor writes go one at a time: the text under way sits in mon_sending_ while mon_writing_ is
// set, and later ones wait in order in mon_out_, each with a traced flag and possibly the request
// it belongs to. Helpers that take a lock& run with the caller's lock held.
class tcp_link : public link {
public:
    tcp_link(d_system* sys, const std::string& host, unsigned short cmd_port, unsigned short mon_port);
    ~tcp_link() override;

    void start_request(const std::shared_ptr<d_req>& r) override;
    void write_monitor_raw(const std::string& text) override;
    tcp_link* tcp() override { return this; }
    void sockets(std::vector<int>& out) override;
    void close() override;

    const std::string& address_text() const { return address_text_; }
    unsigned short cmd_port() const { return cmd_port_; }
    unsigned short mon_port() const { return mon_port_; }

private:
    using error_code = boost::system::error_code;

    // Needs the object to be owned by a std::shared_ptr, as shared_from_this requires; the static
    // cast holds because the object it is called on is a tcp_link.
    std::shared_ptr<tcp_link> self() { return std::static_pointer_cast<tcp_link>(shared_from_this()); }
    void start_connect(const std::shared_ptr<d_req>& r, lock& lk);
    void start_disconnect(const std::shared_ptr<d_req>& r, lock& lk);
    void start_monitor(const std::shared_ptr<d_req>& r, lock& lk);
    bool send_command(std::string text) override;
    void close_lines() override;
    void on_connect_deadline() override;
    void read_command();

    void on_cmd_connect(unsigned gen, const error_code& ec);
    void on_mon_connect(unsigned gen, const error_code& ec);
    void on_cmd_write(unsigned gen, const error_code& ec);
    void on_cmd_read(unsigned gen, const error_code& ec, std::size_t n);
    void on_mon_read(unsigned gen, const error_code& ec, std::size_t n);
    void on_mon_write(unsigned gen, const error_code& ec, std::shared_ptr<d_req> r);
    void close_cmd_line(unsigned gen, const std::shared_ptr<d_req>& r);
    void fail_connect(lock& lk, const std::string& why);

    void close_socket(boost::asio::ip::tcp::socket& s, const char* what);
    void queue_mon_write(std::string text, bool traced, std::shared_ptr<d_req> r, lock& lk);
    void write_monitor_queue(unsigned gen, lock& lk);
    void clear_monitor_queue();
    void read_monitor(unsigned gen);

    // The peer address, and its text form as address_text returns it.
    boost::asio::ip::address address_;
    std::string address_text_;
    unsigned short cmd_port_;
    unsigned short mon_port_;
    boost::asio::ip::tcp::socket cmd_;
    boost::asio::ip::tcp::socket mon_;
    std::string cmd_out_; // being written
    std::array<char, 65536> cmd_in_;
    std::array<char, 65536> mon_in_; // a whole burst of pushes in one read
    line_reader mon_lines_;
    struct pending_write {
        std::string text;
        bool traced;
        std::shared_ptr<d_req> req;
    };
    std::deque<pending_write> mon_out_; // waiting for the write under way
    std::string mon_sending_;           // the write under way
    bool mon_writing_ = false;
    std::string close_reason_;          // why the lines were closed on purpose
    bool timed_out_ = false;
};

} // namespace velic
