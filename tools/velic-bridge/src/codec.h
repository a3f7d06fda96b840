// What travels between the SDK's values and MQTT: JSON payloads (nlohmann
// JSON, Debian's nlohmann-json3-dev), base64 for binary values, and paths
// made safe as one topic level.
#pragma once

#include <velic.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velic_bridge {

using json = nlohmann::ordered_json; // keys in the order written: "value" before "time"

// Characters outside [A-Za-z0-9:._-] become %XX, so that '/', '+', '#' (and
// '%' itself) never reach a topic. decode gives nullopt for a bad escape.
std::string topic_encode(std::string_view path);
std::optional<std::string> topic_decode(std::string_view level);

std::string base64_encode(std::string_view bytes);
// Strict: the standard alphabet, '=' padding to a multiple of 4, nothing else.
std::optional<std::string> base64_decode(std::string_view text);

// "2026-12-13T07:00:00.123Z"
std::string utc_time(long long ms);
long long now_ms();

// An SDK value as JSON: booleans, numbers (non-finite reals as null),
// strings (invalid UTF-8 replaced), binary as base64, atomic values as
// arrays, empty and void as null. Errors go through error_json.
json value_json(const d_value* v);
json error_json(int code, const std::string& text);
// Compact text that is always valid UTF-8.
std::string dump(const json& j);

struct ValueDeleter {
    void operator()(d_value* v) const { d_value_delete(v); }
};
using SdkValue = std::unique_ptr<d_value, ValueDeleter>;

// A JSON value as an SDK value of the given kind (the parameter's type or a
// command argument's); null with the reason when it does not fit. Nothing is
// guessed: an integer parameter takes only JSON integers in 32-bit range, a
// boolean only true/false, a string no NUL character, binary data base64.
SdkValue value_from_json(int kind, const json& j, std::string& why);
// The same for one scalar kind, written into target (an atomic element).
bool fill_value(d_value* target, int kind, const json& j, std::string& why);

} // namespace velic_bridge
