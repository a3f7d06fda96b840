// Values as the unit holds them and their literal text on the wire.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vu {

// Kind codes match the type kinds of the model description.
enum class Kind { Void = 0, Boolean = 1, Integer = 2, Real = 3, String = 4, Binary = 5, Atomic = 6, Compound = 7 };

const char* kind_name(Kind k);

struct Value {
    Kind kind = Kind::Void;
    bool b = false;
    std::int32_t i = 0;
    double r = 0.0;
    std::string bytes;        // String and Binary content
    std::vector<Value> elems; // Atomic elements

    static Value boolean(bool v);
    static Value integer(std::int32_t v);
    static Value real(double v);
    static Value string(std::string v);
    static Value binary(std::string v);
    static Value atomic(std::vector<Value> v);
};

// Exact equality; reals compare bit-identical through their literal so that NaN equals NaN.
bool same_value(const Value& a, const Value& b);

// Literal of a value: "#t", "42", "1.5", "\"text\"", "&QUJD", "(1 \"a\" 2.5)", "()" for void.
std::string format_literal(const Value& v);
std::string format_real(double d);
std::string quote_string(std::string_view bytes);

// Reads a literal of a scalar kind (Boolean..Binary). On failure returns nullopt and says why.
std::optional<Value> parse_scalar(Kind kind, std::string_view text, std::string* why = nullptr);

std::string base64_encode(std::string_view bytes);
// White space is skipped; any other character outside the alphabet, or bad padding, fails.
std::optional<std::string> base64_decode(std::string_view text);
// Base64 text broken into lines of 76 characters, each ending with LF (nothing for no bytes).
std::string base64_lines(std::string_view bytes);

// Splits the inside of a telegram into tokens: bare words, double-quoted strings (with
// backslash escapes) and parenthesised lists (nested, quotes respected). Unbalanced input fails.
std::optional<std::vector<std::string>> tokenize(std::string_view text, std::string* why = nullptr);

std::string_view trim(std::string_view s);

} // namespace vu
