/*
 * Reads the INI configuration into a Config, checking every key and giving each error the file and
 * line it came from. load_config first passes over the raw lines: it strips inline comments,
 * records where each section and key stands in Lines, and feeds the cleaned text to Boost's INI
 * reader. It then dispatches each section to load_broker or load_unit, which throw ConfigError at
 * the first problem. Each unit gets its own d_system, appended to systems in the same order as
 * config.units. The unit's model is loaded into that system so that every named path can be
 * checked against it.
 */
#include "config.h"

#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#ifndef VELIC_BRIDGE_INSTALLED_MODEL
#define VELIC_BRIDGE_INSTALLED_MODEL "../share/velic-sdk/device.xml"
#endif

namespace velic_bridge {

namespace {

namespace pt = boost::property_tree;

std::string trim(const std::string& s) {
    auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    auto e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// std::getline drops a trailing empty field, so one is added back: "a," gives {"a", ""}. An empty
// string gives no items at all.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string item;
    std::istringstream in(s);
    while (std::getline(in, item, sep)) out.push_back(trim(item));
    if (!s.empty() && s.back() == sep) out.push_back("");
    return out;
}

// The whole string must be digits within [lo, hi]. from_chars takes no leading blank or '+', and
// an overflowing value sets ec, so "99999999999999999999" is refused.
bool read_int(const std::string& s, long long lo, long long hi, long long& out) {
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return !s.empty() && ec == std::errc() && end == s.data() + s.size() && out >= lo && out <= hi;
}

bool read_double(const std::string& s, double& out) {
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return !s.empty() && ec == std::errc() && end == s.data() + s.size() && std::isfinite(out);
}

// Where each section and key stands in the file, for messages about values.
class Lines {
public:
    explicit Lines(const std::string& file) : file_(file) {}
    void section(const std::string& s, int line) {
        if (sections_.emplace(s, line).second) order_.push_back(s);
    }
    const std::vector<std::string>& section_names() const { return order_; }
    void key(const std::string& s, const std::string& k, int line) { keys_[s + "\n" + k] = line; }
    // The key's line is used when the key was seen, otherwise the section's line, otherwise 0.
    // Keys are looked up as "section\nkey". Example: "bridge.ini:7: url: ..." or, with no key,
    // "bridge.ini:3: [unit a]: ...".
    [[noreturn]] void fail(const std::string& s, const std::string& k, const std::string& why) const {
        int line = 0;
        if (auto it = keys_.find(s + "\n" + k); !k.empty() && it != keys_.end())
            line = it->second;
        else if (auto it = sections_.find(s); it != sections_.end())
            line = it->second;
        throw ConfigError(file_ + ":" + std::to_string(line) + ": " + (k.empty() ? "[" + s + "]" : k) + ": " + why);
    }
    [[noreturn]] void fail_at(int line, const std::string& why) const {
        throw ConfigError(file_ + (line > 0 ? ":" + std::to_string(line) : std::string()) + ": " + why);
    }
    const std::string& file() const { return file_; }

private:
    std::string file_;
    std::map<std::string, int> sections_, keys_;
    std::vector<std::string> order_;
};

// A ';' or '#' at the start of a line or after a blank starts a comment; the
// INI reader itself knows only whole comment lines.
std::string strip_comment(const std::string& line) {
    for (std::size_t n = 0; n < line.size(); ++n)
        if ((line[n] == ';' || line[n] == '#') && (n == 0 || line[n - 1] == ' ' || line[n - 1] == '\t'))
            return line.substr(0, n);
    return line;
}

BrokerUrl parse_url(const std::string& text, std::string& why) {
    // The host is either a bracketed IPv6 address or text with no ':', '/', brackets or blanks; a
    // single trailing '/' is allowed. An error is reported through why, with the partly filled url
    // still returned.
    static const std::regex form(R"(^(tcp|mqtt|mqtts|ssl)://(\[[0-9A-Fa-f:.]+\]|[^:/\[\]\s]+)(?::([0-9]+))?/?$)");
    std::smatch m;
    BrokerUrl url;
    url.text = text;
    if (!std::regex_match(text, m, form)) {
        why = "'" + text + "' is not tcp://HOST:PORT or mqtts://HOST:PORT";
        return url;
    }
    url.tls = m[1] == "mqtts" || m[1] == "ssl";
    url.host = m[2];
    if (url.host.front() == '[') url.host = url.host.substr(1, url.host.size() - 2);
    url.port = url.tls ? 8883 : 1883;
    long long port;
    if (m[3].matched) {
        if (!read_int(m[3], 1, 65535, port)) {
            why = "port " + std::string(m[3]) + " is not from 1 to 65535";
            return url;
        }
        url.port = int(port);
    }
    return url;
}

void readable_file(const Lines& lines, const std::string& section, const std::string& key, const std::string& path) {
    std::ifstream in(path);
    if (!in) lines.fail(section, key, "cannot read '" + path + "': " + std::strerror(errno));
}

void load_broker(const pt::ptree& s, const Lines& lines, BrokerConfig& b) {
    static const std::set<std::string> keys = {"url", "client_id", "username", "password_file", "prefix",
                                               "ca_file", "cert_file", "key_file"};
    // Any key not in the list, or any key with children, stops loading at once.
    for (auto& [k, v] : s) {
        if (!keys.count(k)) lines.fail("broker", k, "unknown key (known: url, client_id, username, password_file, prefix, ca_file, cert_file, key_file)");
        if (!v.empty()) lines.fail("broker", k, "unexpected nesting");
    }
    std::string url = trim(s.get("url", ""));
    if (url.empty()) lines.fail("broker", "url", "missing: the broker's URL, for example tcp://127.0.0.1:1883");
    // The url value may hold several comma-separated URLs; an empty item (as in "a,,b") fails
    // parse_url, and the first URL fixes whether all must be TLS.
    for (const std::string& one : split(url, ',')) {
        std::string why;
        BrokerUrl u = parse_url(one, why);
        if (!why.empty()) lines.fail("broker", "url", why);
        if (!b.urls.empty() && b.urls.front().tls != u.tls)
            lines.fail("broker", "url", "mix of TLS and plain URLs; use one kind for all");
        b.urls.push_back(u);
    }
    if (auto id = s.get_optional<std::string>("client_id")) {
        b.client_id = trim(*id);
        static const std::regex id_form(R"(^[\x21-\x7e]{1,128}$)");
        if (!std::regex_match(b.client_id, id_form))
            lines.fail("broker", "client_id", "expected 1 to 128 printable characters without blanks");
    }
    b.username = trim(s.get("username", ""));
    std::string password_file = trim(s.get("password_file", ""));
    if (!password_file.empty()) {
        if (b.username.empty()) lines.fail("broker", "password_file", "a password needs a username");
        std::ifstream in(password_file);
        if (!in) lines.fail("broker", "password_file", "cannot read '" + password_file + "': " + std::strerror(errno));
        // Only the first line of the file is the password, with a trailing '\r' dropped for files
        // written with CRLF endings.
        std::getline(in, b.password);
        if (!b.password.empty() && b.password.back() == '\r') b.password.pop_back();
        if (b.password.empty()) lines.fail("broker", "password_file", "'" + password_file + "' holds no password on its first line");
    }
    if (auto p = s.get_optional<std::string>("prefix")) {
        b.prefix = trim(*p);
        static const std::regex prefix_form(R"(^[A-Za-z0-9_.:-]+(/[A-Za-z0-9_.:-]+)*$)");
        if (!std::regex_match(b.prefix, prefix_form))
            lines.fail("broker", "prefix",
                       "expected topic levels of letters, digits, '_', '.', ':' and '-' separated by '/'");
    }
    b.ca_file = trim(s.get("ca_file", ""));
    b.cert_file = trim(s.get("cert_file", ""));
    b.key_file = trim(s.get("key_file", ""));
    // url was required above and every item must parse, so urls holds at least one entry here.
    bool tls = b.urls.front().tls;
    for (auto* k : {"ca_file", "cert_file", "key_file"}) {
        std::string value = trim(s.get(k, ""));
        if (value.empty()) continue;
        if (!tls) lines.fail("broker", k, "only for mqtts:// URLs");
        // The file is only opened to prove it can be read; its contents are not checked.
        readable_file(lines, "broker", k, value);
    }
    if (b.cert_file.empty() != b.key_file.empty())
        lines.fail("broker", b.cert_file.empty() ? "key_file" : "cert_file", "cert_file and key_file go together");
}

d_object* find_checked(d_system* sys, const Lines& lines, const std::string& section, const std::string& key,
                       const std::string& path, int kind) {
    // An empty path fails as a missing object; fail never returns, so d_object_type never receives
    // null.
    d_object* o = path.empty() ? nullptr : d_find_object(reinterpret_cast<d_object*>(sys), path.c_str());
    if (!o) lines.fail(section, key, "the model has no object '" + path + "'");
    if (d_object_type(o) != kind)
        lines.fail(section, key, "'" + path + "' is not a " + std::string(kind == D_PARAM ? "parameter" : "command"));
    if (kind == D_PARAM) {
        int type = d_param_type(o);
        if (type == D_VOID || type == D_COMPOUND || type == D_EMPTY)
            lines.fail(section, key, "'" + path + "' has no value of its own (name its members)");
    }
    return o;
}

// Empty items are dropped, so "a,,b" and a missing key give {"a","b"} and {} without an error.
std::vector<std::string> list(const pt::ptree& s, const std::string& key) {
    std::vector<std::string> out;
    for (auto& item : split(s.get(key, ""), ','))
        if (!item.empty()) out.push_back(item);
    return out;
}

void load_unit(const std::string& section, const pt::ptree& s, const Lines& lines, UnitConfig& u, d_system* sys) {
    // Exactly one of tcp and serial must be given. With neither, the error points at the section's
    // line; with both, it points at serial.
    static const std::set<std::string> keys = {"tcp", "serial", "model", "publish", "writable", "commands"};
    for (auto& [k, v] : s) {
        if (!keys.count(k)) lines.fail(section, k, "unknown key (known: tcp, serial, model, publish, writable, commands)");
        if (!v.empty()) lines.fail(section, k, "unexpected nesting");
    }
    std::string tcp = trim(s.get("tcp", "")), serial = trim(s.get("serial", ""));
    if (tcp.empty() == serial.empty())
        lines.fail(section, tcp.empty() ? "" : "serial", "give either tcp = HOST:CMDPORT:MONPORT or serial = PORT:BAUD:FRAMING");
    long long n;
    if (!tcp.empty()) {
        // The host may be an IPv6 address with colons of its own: the ports are the last two fields.
        auto last = tcp.rfind(':');
        auto middle = last == std::string::npos || last == 0 ? std::string::npos : tcp.rfind(':', last - 1);
        if (middle == std::string::npos) lines.fail(section, "tcp", "expected HOST:CMDPORT:MONPORT");
        // The ports are split off from the right. Example: "[fe80::1]:4000:4001" gives host
        // "fe80::1" after its brackets are stripped, command port 4000 and monitoring port 4001.
        u.host = tcp.substr(0, middle);
        if (u.host.size() > 2 && u.host.front() == '[' && u.host.back() == ']') u.host = u.host.substr(1, u.host.size() - 2);
        if (u.host.empty()) lines.fail(section, "tcp", "no host before the ports");
        if (!read_int(tcp.substr(middle + 1, last - middle - 1), 1, 65535, n))
            lines.fail(section, "tcp", "the command port is not from 1 to 65535");
        u.cmd_port = int(n);
        // A monitoring port of 0 is accepted and means none; link_text then shows only the command
        // port.
        if (!read_int(tcp.substr(last + 1), 0, 65535, n))
            lines.fail(section, "tcp", "the monitoring port is not from 0 (none) to 65535");
        u.mon_port = int(n);
    } else {
        u.serial = true;
        auto last = serial.rfind(':');
        auto middle = last == std::string::npos || last == 0 ? std::string::npos : serial.rfind(':', last - 1);
        // middle==0 would leave an empty port name. Example: "ttyUSB0:115200:8N1,hw" gives port
        // "ttyUSB0", baud 115200 and settings "8N1,hw".
        if (middle == std::string::npos || middle == 0) lines.fail(section, "serial", "expected PORT:BAUD:FRAMING, for example ttyUSB0:115200:8N1");
        u.port = serial.substr(0, middle);
        if (!read_int(serial.substr(middle + 1, last - middle - 1), 50, 4000000, n))
            lines.fail(section, "serial", "the baud rate is not a number from 50 to 4000000");
        u.baud = int(n);
        u.settings = serial.substr(last + 1);
        // Data bits 5 to 8, parity N/O/E/M/S, stop bits 1 or 2, and an optional flow control of
        // hw, sw or none.
        static const std::regex framing(R"(^[5-8][NOEMS][12](,(hw|sw|none))?$)");
        if (!std::regex_match(u.settings, framing))
            lines.fail(section, "serial", "framing '" + u.settings + "' is not like 8N1 or 7E2,hw");
    }
    u.model = trim(s.get("model", ""));
    std::string model = u.model.empty() ? default_model_path() : u.model;
    // The model must be in sys before the lists below, since find_checked looks each path up in
    // it.
    int rc = d_build_model_from_file(sys, model.c_str());
    if (rc != 0)
        lines.fail(section, u.model.empty() ? "" : "model",
                   "cannot load the model '" + model + "' (error " + std::to_string(rc) + ")" +
                       (u.model.empty() ? "; name one with model =" : ""));

    std::set<std::string> seen;
    for (const std::string& item : list(s, "publish")) {
        // PATH[@INTERVAL_MS[/THRESHOLD]]. Example: "a.b@500/0.5" gives interval 500 ms and
        // threshold 0.5, and "a.b@10" is refused because 10 is below 50.
        static const std::regex form(R"(^([^@\s]+)(?:@([0-9]+)(?:/([^/\s]+))?)?$)");
        std::smatch m;
        if (!std::regex_match(item, m, form))
            lines.fail(section, "publish", "'" + item + "' is not PATH[@INTERVAL_MS[/THRESHOLD]]");
        Publish p;
        p.path = m[1];
        if (m[2].matched) {
            if (!read_int(m[2], 50, 86400000, n))
                lines.fail(section, "publish", "'" + item + "': the interval is not from 50 to 86400000 ms");
            p.interval_ms = unsigned(n);
        }
        if (m[3].matched && (!read_double(m[3], p.threshold) || p.threshold < 0))
            lines.fail(section, "publish", "'" + item + "': the threshold is not a number of 0 or more");
        d_object* o = find_checked(sys, lines, section, "publish", p.path, D_PARAM);
        int type = d_param_type(o);
        if (p.threshold != 0 && type != D_INT && type != D_REAL)
            lines.fail(section, "publish", "'" + item + "': a threshold needs a number parameter");
        if (!seen.insert(p.path).second) lines.fail(section, "publish", "'" + p.path + "' is named twice");
        u.publish.push_back(p);
    }
    // Both sets silently merge a path named twice, unlike publish, which refuses duplicates.
    for (const std::string& path : list(s, "writable")) {
        find_checked(sys, lines, section, "writable", path, D_PARAM);
        u.writable.insert(path);
    }
    for (const std::string& path : list(s, "commands")) {
        find_checked(sys, lines, section, "commands", path, D_COMMAND);
        u.commands.insert(path);
    }
}

} // namespace

std::string UnitConfig::link_text() const {
    if (serial) return "serial port " + port + " (" + std::to_string(baud) + " baud, " + settings + ")";
    return host + " port " + std::to_string(cmd_port) + (mon_port ? "/" + std::to_string(mon_port) : "");
}

std::string default_model_path() {
    // Beside the program, where the SDK installs the product's model (the
    // build tree links the source's model to the same place).
    std::error_code ec;
    // Resolves the running program's real path and looks for the model relative to its directory.
    // Example: /usr/bin/velic-bridge with the default relative path gives
    // /usr/share/velic-sdk/device.xml. Failing that, the fallback is relative to the current
    // directory.
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        auto installed = (self.parent_path() / VELIC_BRIDGE_INSTALLED_MODEL).lexically_normal();
        if (std::filesystem::exists(installed, ec)) return installed.string();
    }
    return "product/resources/device.xml";
}

Config load_config(const std::string& file, std::vector<d_system*>& systems) {
    std::ifstream in(file);
    if (!in) throw ConfigError(file + ": cannot read: " + std::strerror(errno));
    Lines lines(file);
    std::ostringstream cleaned;
    std::string line, section;
    // Each input line yields exactly one cleaned line, even when empty, so the reader's line
    // numbers in errors match the file's.
    for (int number = 1; std::getline(in, line); ++number) {
        std::string text = trim(strip_comment(line));
        cleaned << text << "\n";
        if (text.empty()) continue;
        if (text.front() == '[' && text.back() == ']') {
            section = trim(text.substr(1, text.size() - 2));
            lines.section(section, number);
        } else if (auto eq = text.find('='); eq != std::string::npos) {
            lines.key(section, trim(text.substr(0, eq)), number);
        }
    }
    pt::ptree tree;
    try {
        std::istringstream again(cleaned.str());
        pt::read_ini(again, tree);
    } catch (const pt::ini_parser_error& e) {
        // The reader may throw on malformed lines.
        lines.fail_at(int(e.line()), e.message());
    }

    // The reader leaves empty sections out; they are still sections to check.
    for (const std::string& name : lines.section_names())
        if (tree.find(name) == tree.not_found()) tree.push_back({name, pt::ptree()});

    Config config;
    bool broker = false;
    std::set<std::string> names;
    for (auto& [name, s] : tree) {
        // A key placed before any section shows up as a top-level node carrying data rather than
        // as a section.
        if (!s.data().empty()) lines.fail_at(0, "'" + name + "' stands outside any section");
        if (name == "broker") {
            load_broker(s, lines, config.broker);
            broker = true;
            continue;
        }
        static const std::regex unit_form(R"(^unit\s+(\S+)$)");
        std::smatch m;
        if (!std::regex_match(name, m, unit_form))
            lines.fail(name, "", "unknown section (expected [broker] or [unit NAME])");
        UnitConfig u;
        u.name = m[1];
        static const std::regex name_form(R"(^[A-Za-z0-9_-]{1,64}$)");
        if (!std::regex_match(u.name, name_form))
            lines.fail(name, "", "a unit's name is its topic level: 1 to 64 letters, digits, '_' or '-'");
        if (u.name == "bridge") lines.fail(name, "", "'bridge' is the bridge's own topic level");
        if (!names.insert(u.name).second) lines.fail(name, "", "a second unit named '" + u.name + "'");
        // The system is appended before load_unit can throw, so systems already holds it when
        // loading stops; units and systems stay in the same order.
        d_system* sys = d_system_new();
        systems.push_back(sys);
        load_unit(name, s, lines, u, sys);
        config.units.push_back(std::move(u));
    }
    // Both checks come only after every section has been validated, so errors within sections are
    // reported first.
    if (!broker) lines.fail_at(0, "no [broker] section");
    if (config.units.empty()) lines.fail_at(0, "no [unit NAME] section");
    return config;
}

} // namespace velic_bridge
