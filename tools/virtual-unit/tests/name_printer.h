// Short readable names for table rows, which ctest shows in place of the row index.
#pragma once

#include <cctype>
#include <ostream>
#include <string>

// Letters, digits, '-' and ':' stay; a blank becomes '_', quotes 'Q', parentheses 'L' and 'R',
// a backslash 'B', a dot 'd' and any other byte 'x' with two hex digits, so different rows keep
// different names.
inline void print_row_name(const std::string& text, std::ostream* os) {
    static const char hex[] = "0123456789abcdef";
    std::string name;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == ':') {
            name += static_cast<char>(c);
            continue;
        }
        switch (c) {
        case ' ': name += '_'; break;
        case '"': name += 'Q'; break;
        case '(': name += 'L'; break;
        case ')': name += 'R'; break;
        case '\\': name += 'B'; break;
        case '.': name += 'd'; break;
        default: name += std::string("x") + hex[c >> 4] + hex[c & 15];
        }
    }
    *os << (name.empty() ? "empty" : name);
}
