// The bridge's configuration file (INI, read with Boost.PropertyTree). Every
// key is checked, paths against the unit's model too, before anything
// connects; a bad file is refused with its line and the reason.
#pragma once

#include <velic.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace velic_bridge {

struct ConfigError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct BrokerUrl {
    bool tls = false;
    std::string host;
    int port = 1883;
    std::string text; // as written, for log lines
};

struct BrokerConfig {
    std::vector<BrokerUrl> urls; // tried in turn
    std::string client_id = "velic-bridge";
    std::string username;
    std::string password; // read from password_file; never logged
    std::string prefix = "velic";
    std::string ca_file, cert_file, key_file;
};

struct Publish {
    std::string path;
    unsigned interval_ms = 1000;
    double threshold = 0;
};

struct UnitConfig {
    std::string name;
    bool serial = false;
    std::string host;  // tcp
    int cmd_port = 0, mon_port = 0;
    std::string port;  // serial
    int baud = 0;
    std::string settings;
    std::string model;
    std::vector<Publish> publish;
    std::set<std::string> writable;
    std::set<std::string> commands;
    std::string link_text() const;
};

struct Config {
    BrokerConfig broker;
    std::vector<UnitConfig> units;
};

// Reads and checks the file. For each unit a system is made and its model
// built (into systems, in the order of units), so that every path can be
// checked; the caller owns them. Throws ConfigError ("FILE:LINE: reason").
Config load_config(const std::string& file, std::vector<d_system*>& systems);

// Where the model comes from when a unit names none.
std::string default_model_path();

} // namespace velic_bridge
