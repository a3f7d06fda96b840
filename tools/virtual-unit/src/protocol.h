// Telegrams the unit reads and writes, as pure text functions.
#pragma once

#include <boost/date_time/posix_time/ptime.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vu {

// A command-line telegram: "(param-ref 'PATH)", "(param-gsv 'PATH)", "(param-set! 'PATH VALUE)",
// "(exec 'PATH ARG ...)".
struct Request {
    enum class Verb { ParamRef, ParamGsv, ParamSet, Exec };
    Verb verb = Verb::ParamRef;
    std::string path;
    std::vector<std::string> args; // the value of param-set!, the arguments of exec
};
std::optional<Request> parse_request(std::string_view line, std::string* why = nullptr);

// A monitoring-line telegram: "(add 'PATH MS [THRESHOLD])", "(remove 'PATH)", "(change-ul L \"P\")".
struct MonitorRequest {
    enum class Verb { Add, Remove, ChangeUl };
    Verb verb = Verb::Add;
    std::string path;
    long interval_ms = 0;
    double threshold = 0;
    int level = 0;
    std::string password;
};
std::optional<MonitorRequest> parse_monitor_request(std::string_view line);

// "Error: -3 No such parameter"
std::string error_reply(int code, const std::string& text);

// UTC time as "YYYY-MM-DDThh:mm:ss.mmmZ" (24 characters).
std::string utc_timestamp(const boost::posix_time::ptime& t);
std::string utc_timestamp_now();

// "(TIME 'PATH VALUE)\n"
std::string push_telegram(const std::string& time, const std::string& path, const std::string& literal);
// "(Error CODE (TIME 'PATH) TEXT)\n"
std::string push_error_telegram(const std::string& time, int code, const std::string& path, const std::string& text);
// "(TIME 'COMMAND_ERROR \"TEXT\")\n"
std::string command_error_telegram(const std::string& time, const std::string& text);

} // namespace vu
