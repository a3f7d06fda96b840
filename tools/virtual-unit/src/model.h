// The unit's object tree, loaded from an XML model description.
#pragma once

#include "value.h"

#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vu {

// User levels: a lower number is more privileged; kNobody is never granted.
enum Level : int { kInternal = 0, kService = 1, kMaintenance = 2, kNormal = 3, kNobody = -1 };
int parse_level(const std::string& text); // letter case ignored; unknown text gives kNobody

enum class DataKind { None = 0, Text = 4, Base64 = 5 };

struct Type;

struct Member {
    std::string name;
    std::shared_ptr<const Type> type;
    bool readonly = false;
    int read_level = kNormal;
    int write_level = kNormal;
};

struct TypeCommand {
    std::string name;
    std::shared_ptr<const Type> ret;
    std::vector<Member> args;
    DataKind input = DataKind::None, output = DataKind::None;
    int exec_level = kNormal;
};

struct Type {
    std::string name;
    Kind kind = Kind::Void;
    std::vector<Member> members;       // compound and atomic types
    std::vector<TypeCommand> commands; // compound types
};

struct Param {
    std::string path; // full name, e.g. "laser:en"
    std::shared_ptr<const Type> type;
    bool readonly = false;
    int read_level = kNormal;
    int write_level = kNormal; // kNobody when read-only
    std::string description;
    std::optional<double> min, max; // declared limits
};

struct Command {
    std::string path;
    std::shared_ptr<const Type> ret;
    std::vector<Member> args;
    DataKind input = DataKind::None, output = DataKind::None;
    int exec_level = kNormal;
};

class ModelError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Model {
    std::string name;
    std::vector<Param> params; // in document order; compound parameters expand into their members
    std::vector<Command> commands;
    std::map<std::string, size_t> param_index, command_index;

    const Param* param(const std::string& path) const;
    const Command* command(const std::string& path) const;
};

// Both throw ModelError with a readable reason (unreadable file, broken XML, undeclared types ...).
Model load_model_file(const std::string& file);
Model load_model_string(const std::string& xml);

// The default value of a type: #f, 0, 0.0, "", empty binary, or a list of member defaults.
Value default_value(const Type& t);
// Reads a literal of a type; atomic types take "(e1 e2 ...)" with one element per member.
std::optional<Value> parse_value(const Type& t, std::string_view text, std::string* why = nullptr);

} // namespace vu
