// The baselines' side of the wire: a plain blocking socket that speaks the
// unit's line protocol with nothing in between.
#pragma once

#include <string>
#include <string_view>

namespace bench {

class plain_socket {
public:
    // Connects to 127.0.0.1:port; throws on failure.
    explicit plain_socket(int port);
    ~plain_socket();
    plain_socket(const plain_socket&) = delete;
    plain_socket& operator=(const plain_socket&) = delete;

    bool send_all(std::string_view text);
    // Reads until the received text ends with "\n> " and returns the reply
    // line before the prompt (the greeting for the first call); empty on
    // failure.
    std::string read_reply();
    // One telegram and its reply.
    std::string exchange(std::string_view telegram) { return send_all(telegram) ? read_reply() : std::string(); }
    // Reads what is there (waiting up to timeout_ms) and returns the number of
    // line ends in it; -1 when the peer closed.
    long count_lines(int timeout_ms);

private:
    int fd_ = -1;
    std::string in_;
};

} // namespace bench
