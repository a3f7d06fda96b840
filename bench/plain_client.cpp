/*
 * A blocking TCP client for the unit on loopback. send_all pushes text out whole, read_reply
 * buffers received bytes in in_ until the prompt arrives, and count_lines reads the raw stream and
 * only counts line ends.
 */
#include "plain_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace bench {

plain_socket::plain_socket(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0) throw std::runtime_error("socket failed");
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<unsigned short>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd_);
        throw std::runtime_error("connect to 127.0.0.1 failed");
    }
}

plain_socket::~plain_socket() {
    if (fd_ >= 0) close(fd_);
}

bool plain_socket::send_all(std::string_view text) {
    std::size_t done = 0;
    while (done < text.size()) {
        // MSG_NOSIGNAL turns a closed peer into an error return instead of a signal.
        ssize_t n = send(fd_, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += std::size_t(n);
    }
    return true;
}

std::string plain_socket::read_reply() {
    char buf[4096];
    for (;;) {
        // Only a prompt at the very end of the buffer ends a reply; with in_ "hello\nOK 5\n> " the
        // last newline before the prompt follows "hello", so the reply is "OK 5" and earlier lines
        // are dropped by clear().
        if (in_.size() >= 3 && in_.compare(in_.size() - 3, 3, "\n> ") == 0) {
            std::size_t end = in_.size() - 3;
            std::size_t start = in_.rfind('\n', end - 1);
            start = start == std::string::npos ? 0 : start + 1;
            std::string reply = in_.substr(start, end - start);
            in_.clear();
            return reply;
        }
        ssize_t n = recv(fd_, buf, sizeof buf, 0);
        // On close or error the bytes received so far stay in in_.
        if (n <= 0) return {};
        in_.append(buf, std::size_t(n));
    }
}

long plain_socket::count_lines(int timeout_ms) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return 0;
    char buf[65536];
    // A single read of at most 64 KiB, so the count covers only that read; a poll error also
    // returns 0.
    ssize_t n = recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) return -1;
    return long(std::count(buf, buf + n, '\n'));
}

} // namespace bench
