// The command line: greeting, telegram, output lines, reply, prompt — over TCP or a pseudo-terminal.
#pragma once

#include "server.h"

namespace vu {

class CommandSession : public std::enable_shared_from_this<CommandSession> {
public:
    CommandSession(Context& ctx, bool serial);
    virtual ~CommandSession() = default;

    void received(const char* data, size_t n);
    void close();
    bool closed() const { return closed_; }
    bool serial() const { return serial_; }

protected:
    using WriteDone = std::function<void(const boost::system::error_code&)>;
    virtual void write_bytes(std::shared_ptr<std::string> data, WriteDone done) = 0;
    virtual void close_transport() = 0;

    void send_greeting();
    Context& ctx_;

private:
    struct Chunk {
        std::string data;
        int delay_ms = 0;
        bool split = false; // one byte per write
        bool reply = false; // later lines wait until this is written
        bool close_after = false;
    };

    void process();
    void respond(const Response& r);
    void enqueue(Chunk c);
    void pump();
    void written(const boost::system::error_code& ec);

    bool serial_;
    bool closed_ = false;
    bool greeted_ = false;
    bool busy_ = false;    // a reply is on its way
    bool writing_ = false; // a write or a pause is running
    LineSplitter splitter_;
    std::deque<LineSplitter::Line> lines_;
    std::deque<Chunk> out_;
    asio::steady_timer timer_;
    Processor proc_;
    Faults::Plan plan_;
    long telegrams_ = 0;
};

class TcpCommandSession : public CommandSession {
public:
    TcpCommandSession(Context& ctx, asio::ip::tcp::socket socket);
    void start();

private:
    void read();
    void write_bytes(std::shared_ptr<std::string> data, WriteDone done) override;
    void close_transport() override;

    asio::ip::tcp::socket socket_;
    std::array<char, 4096> buf_;
};

// Accepts command-line or monitoring-line clients on one port.
class Acceptor {
public:
    using Factory = std::function<void(asio::ip::tcp::socket)>;
    Acceptor(asio::io_context& io, const asio::ip::address& host, unsigned short port, Factory factory);
    unsigned short port() const;

private:
    void accept();
    asio::ip::tcp::acceptor acceptor_;
    asio::steady_timer retry_;
    Factory factory_;
};

} // namespace vu
