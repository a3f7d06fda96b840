#pragma once

#include <string>

namespace velic {

class tcp_link;

class link {
public:
    virtual ~link() = default;
    virtual tcp_link* tcp() { return nullptr; }
};

class tcp_link : public link {
public:
    const std::string& address_text() const { return address_; }
    int cmd_port() const { return 0; }
    int mon_port() const { return 0; }

private:
    std::string address_;
};

} // namespace velic
