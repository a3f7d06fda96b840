/*
 * Builds a Model from an XML description and reads typed literals against the types it declares.
 * load_model_file and load_model_string both end in load, which picks the top system or device
 * element and hands it to a Builder. Each system and subsystem gets its own type list, seeded with
 * six built-in kinds and extended by xtypedef elements as they are met. Types are looked up as
 * children are visited, so a type must appear before anything that uses it. Parameters are
 * flattened into path-named entries in params, commands are stored in commands, and both are
 * indexed by path for Model::param and Model::command.
 */
#include "model.h"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace vu {

namespace pt = boost::property_tree;

// An attribute that is present but empty also falls through to kNobody, because callers get the
// default "normal" only when the attribute is missing.
int parse_level(const std::string& text) {
    std::string t = boost::algorithm::to_lower_copy(text);
    if (t == "normal") return kNormal;
    if (t == "maintenance") return kMaintenance;
    if (t == "service") return kService;
    if (t == "internal") return kInternal;
    return kNobody;
}

// Returns a pointer into params, which stays valid only while that vector is not grown.
const Param* Model::param(const std::string& path) const {
    auto it = param_index.find(path);
    return it == param_index.end() ? nullptr : &params[it->second];
}

const Command* Model::command(const std::string& path) const {
    auto it = command_index.find(path);
    return it == command_index.end() ? nullptr : &commands[it->second];
}

// For an atomic type, the result holds one default per member, in member order, recursing into
// nested atomics; void and compound kinds get a default-constructed Value.
Value default_value(const Type& t) {
    switch (t.kind) {
    case Kind::Boolean: return Value::boolean(false);
    case Kind::Integer: return Value::integer(0);
    case Kind::Real: return Value::real(0.0);
    case Kind::String: return Value::string("");
    case Kind::Binary: return Value::binary("");
    case Kind::Atomic: {
        std::vector<Value> elems;
        for (const auto& m : t.members)
            elems.push_back(default_value(*m.type));
        return Value::atomic(std::move(elems));
    }
    default: return Value{};
    }
}

// For example, an atomic type with members x:integer and y:real reads "(3 1.5)" as the elements 3
// and 1.5, while "(3)" fails with "expected 2 elements". A failing element is reported with its
// member name in front of the inner reason.
std::optional<Value> parse_value(const Type& t, std::string_view text, std::string* why) {
    if (t.kind != Kind::Atomic) {
        if (t.kind == Kind::Void || t.kind == Kind::Compound) {
            if (why) *why = "type has no literal";
            return std::nullopt;
        }
        return parse_scalar(t.kind, text, why);
    }
    // "()" passes this check and yields no tokens, so it is accepted only by an atomic type with
    // no members.
    if (text.size() < 2 || text.front() != '(' || text.back() != ')') {
        if (why) *why = "expected a list in parentheses";
        return std::nullopt;
    }
    auto tokens = tokenize(text.substr(1, text.size() - 2), why);
    if (!tokens) return std::nullopt;
    if (tokens->size() != t.members.size()) {
        if (why) *why = "expected " + std::to_string(t.members.size()) + " elements";
        return std::nullopt;
    }
    std::vector<Value> elems;
    for (size_t n = 0; n < tokens->size(); ++n) {
        std::string inner;
        // The inner reason is collected even when the caller passed no why, so that the element
        // message can wrap it.
        auto v = parse_value(*t.members[n].type, (*tokens)[n], &inner);
        if (!v) {
            if (why) *why = "element '" + t.members[n].name + "': " + inner;
            return std::nullopt;
        }
        elems.push_back(std::move(*v));
    }
    return Value::atomic(std::move(elems));
}

namespace {

using TypeList = std::vector<std::shared_ptr<const Type>>;

// The search ignores letter case and returns the first match, so a later xtypedef named like a
// built-in or an earlier type (e.g. "Integer") is shadowed by the earlier entry.
std::shared_ptr<const Type> find_type(const TypeList& types, const std::string& name) {
    for (const auto& t : types)
        if (boost::algorithm::iequals(t->name, name)) return t;
    return nullptr;
}

// The default applies only when the attribute is absent; a present but empty attribute returns "".
std::string attr(const pt::ptree& node, const std::string& name, const std::string& def = "") {
    return node.get<std::string>("<xmlattr>." + name, def);
}

// A missing attribute and an empty one both throw; element names the tag in the message.
std::string required_attr(const pt::ptree& node, const std::string& name, const std::string& element) {
    auto v = node.get_optional<std::string>("<xmlattr>." + name);
    if (!v || v->empty()) throw ModelError("<" + element + "> without attribute '" + name + "'");
    return *v;
}

// Letter case is ignored and empty text means no data; any other text throws with what as the
// subject.
DataKind data_kind(const std::string& text, const std::string& what) {
    std::string t = boost::algorithm::to_lower_copy(text);
    if (t == "base64") return DataKind::Base64;
    if (t == "text") return DataKind::Text;
    if (t.empty()) return DataKind::None;
    throw ModelError(what + " has unknown data form '" + text + "'");
}

// owner is only a prefix for the error text. A member whose mode is "readonly" (any case) gets
// write level kNobody, and its writelevel attribute is ignored; both levels default to normal.
Member read_member(const pt::ptree& node, const TypeList& types, const std::string& owner) {
    Member m;
    m.name = required_attr(node, "name", "param");
    std::string type = required_attr(node, "type", "param");
    m.type = find_type(types, type);
    if (!m.type) throw ModelError("'" + owner + m.name + "' uses undeclared type '" + type + "'");
    m.readonly = boost::algorithm::iequals(attr(node, "mode", "readwrite"), "readonly");
    m.read_level = parse_level(attr(node, "readlevel", "normal"));
    m.write_level = m.readonly ? kNobody : parse_level(attr(node, "writelevel", "normal"));
    return m;
}

// The return type comes from the type attribute of a ret child and defaults to "void", which
// resolves to the built-in void. Arguments keep document order, and their name may be empty.
TypeCommand read_command(const pt::ptree& node, const TypeList& types, const std::string& owner) {
    TypeCommand c;
    c.name = required_attr(node, "name", "cmd");
    std::string ret = node.get<std::string>("ret.<xmlattr>.type", "void");
    c.ret = find_type(types, ret);
    if (!c.ret) throw ModelError("command '" + owner + c.name + "' returns undeclared type '" + ret + "'");
    for (const auto& [tag, child] : node) {
        if (tag != "arg") continue;
        Member a;
        a.name = attr(child, "name");
        std::string type = required_attr(child, "type", "arg");
        a.type = find_type(types, type);
        if (!a.type)
            throw ModelError("argument '" + a.name + "' of command '" + owner + c.name + "' uses undeclared type '" +
                             type + "'");
        c.args.push_back(a);
    }
    c.input = data_kind(attr(node, "input"), "input of command '" + owner + c.name + "'");
    c.output = data_kind(attr(node, "output"), "output of command '" + owner + c.name + "'");
    c.exec_level = parse_level(attr(node, "execlevel", "normal"));
    return c;
}

// Limits come from min/max attributes or from a description saying "limited to A..B".
void read_limits(const pt::ptree& node, Param& p) {
    // Each numeric attribute is applied independently, so giving only min leaves max unset.
    try {
        if (auto v = node.get_optional<double>("<xmlattr>.min")) p.min = *v;
        if (auto v = node.get_optional<double>("<xmlattr>.max")) p.max = *v;
    } catch (const pt::ptree_error&) {
        throw ModelError("parameter '" + p.path + "' has a non-numeric limit");
    }
    // The description is consulted only when neither attribute was given.
    if (p.min || p.max) return;
    // For example, "Output limited to -5..12.5 mW" lowers to "... -5..12.5 mw": rest starts after
    // the 11 characters of "limited to ", the low text is "-5", and the high text is cut before
    // the space to "12.5".
    std::string text = boost::algorithm::to_lower_copy(p.description);
    size_t at = text.find("limited to ");
    if (at == std::string::npos) return;
    std::string rest = text.substr(at + 11);
    size_t dots = rest.find("..");
    if (dots == std::string::npos) return;
    std::string hi_text = rest.substr(dots + 2);
    hi_text = hi_text.substr(0, hi_text.find_first_not_of("+-0123456789.e"));
    auto lo = parse_scalar(Kind::Real, trim(rest.substr(0, dots)));
    auto hi = parse_scalar(Kind::Real, hi_text);
    // Both ends must parse, and the range must not be reversed: "limited to 10..5" sets no limits.
    if (lo && hi && lo->r <= hi->r) {
        p.min = lo->r;
        p.max = hi->r;
    }
}

// Writes parameters and commands into the model, keeping each path index in step with its vector.
class Builder {
public:
    explicit Builder(Model& model) : model_(model) {}

    // prefix grows by "name:" per subsystem, so a parameter "en" in subsystem "laser" gets the
    // path "laser:en". The local type list means a subsystem does not see types declared by its
    // parent, and the parent does not see the subsystem's types.
    void build_system(const pt::ptree& node, const std::string& prefix) {
        TypeList types;
        for (auto [name, kind] : {std::pair{"void", Kind::Void},
                                  {"boolean", Kind::Boolean},
                                  {"integer", Kind::Integer},
                                  {"real", Kind::Real},
                                  {"string", Kind::String},
                                  {"binary", Kind::Binary}}) {
            auto t = std::make_shared<Type>();
            t->name = name;
            t->kind = kind;
            types.push_back(t);
        }
        for (const auto& [tag, child] : node) {
            if (tag == "module") {
                // An xtypedef inside a module joins the system's list and is visible to every
                // later sibling, in any module.
                for (const auto& [mtag, item] : child) {
                    if (mtag == "param")
                        add_param(item, types, prefix);
                    else if (mtag == "cmd")
                        add_command(read_command(item, types, prefix), prefix);
                    else if (mtag == "xtypedef")
                        declare_type(item, types);
                }
            } else if (tag == "subsystem") {
                build_system(child, prefix + required_attr(child, "name", "subsystem") + ":");
            } else if (tag == "xtypedef") {
                declare_type(child, types);
            }
        }
    }

private:
    // Only the exact text "true" makes the type atomic; anything else makes it compound. Members
    // and commands can use only earlier types, because this type is added to the list after they
    // are read.
    void declare_type(const pt::ptree& node, TypeList& types) {
        auto t = std::make_shared<Type>();
        t->name = required_attr(node, "name", "xtypedef");
        t->kind = attr(node, "is_atomic") == "true" ? Kind::Atomic : Kind::Compound;
        for (const auto& [tag, child] : node) {
            if (tag == "param") t->members.push_back(read_member(child, types, t->name + ":"));
            if (tag == "cmd") t->commands.push_back(read_command(child, types, t->name + ":"));
        }
        types.push_back(t);
    }

    // The description is taken from a child element, not from an attribute.
    void add_param(const pt::ptree& node, const TypeList& types, const std::string& prefix) {
        Member m = read_member(node, types, prefix);
        Param p;
        p.path = prefix + m.name;
        p.type = m.type;
        p.readonly = m.readonly;
        p.read_level = m.read_level;
        p.write_level = m.write_level;
        p.description = node.get<std::string>("description", "");
        read_limits(node, p);
        expand(p);
    }

    // The parameter is inserted before its members, and nested compounds recurse, so the flat list
    // stays in document order. Levels are combined with std::min, and kNobody (-1) is the lowest
    // value. A read-only parent therefore makes every member unwritable, while parent normal (3)
    // and member service (1) give the member service. Atomic parameters are not expanded.
    void expand(const Param& p) {
        insert_param(p);
        if (p.type->kind != Kind::Compound) return;
        for (const auto& m : p.type->members) {
            Param c;
            c.path = p.path + ":" + m.name;
            c.type = m.type;
            c.readonly = p.readonly || m.readonly;
            c.read_level = std::min(p.read_level, m.read_level);
            c.write_level = std::min(p.write_level, m.write_level);
            expand(c);
        }
        for (const auto& tc : p.type->commands) {
            TypeCommand c = tc;
            // A command on a compound parameter may need no less privilege than writing the
            // parameter does. A read-only parameter has write level kNobody, so no level may run
            // its commands.
            c.exec_level = std::min(tc.exec_level, p.write_level);
            add_command(c, p.path + ":");
        }
    }

    void insert_param(const Param& p) {
        // The index is recorded before push_back, so it equals the new element's position.
        if (model_.param_index.count(p.path)) throw ModelError("parameter '" + p.path + "' is declared twice");
        model_.param_index[p.path] = model_.params.size();
        model_.params.push_back(p);
    }

    void add_command(const TypeCommand& c, const std::string& prefix) {
        Command cmd;
        cmd.path = prefix + c.name;
        cmd.ret = c.ret;
        cmd.args = c.args;
        cmd.input = c.input;
        cmd.output = c.output;
        cmd.exec_level = c.exec_level;
        // A duplicate command path throws here, including one produced by two compound parameters'
        // commands.
        if (model_.command_index.count(cmd.path)) throw ModelError("command '" + cmd.path + "' is declared twice");
        model_.command_index[cmd.path] = model_.commands.size();
        model_.commands.push_back(cmd);
    }

    Model& model_;
};

// If both are present, system wins over device. A missing name attribute leaves the model name
// empty.
Model load(std::istream& in) {
    pt::ptree doc;
    try {
        pt::read_xml(in, doc, pt::xml_parser::trim_whitespace);
    } catch (const pt::xml_parser_error& e) {
        throw ModelError(std::string("broken XML: ") + e.what());
    }
    const pt::ptree* root = nullptr;
    if (auto s = doc.get_child_optional("system"))
        root = &*s;
    else if (auto d = doc.get_child_optional("device"))
        root = &*d;
    if (!root) throw ModelError("no <system> or <device> element at the top");
    Model model;
    model.name = attr(*root, "name");
    try {
        // Any property-tree error raised while building is rethrown as ModelError, so callers see
        // only one exception type.
        Builder(model).build_system(*root, "");
    } catch (const pt::ptree_error& e) {
        throw ModelError(e.what());
    }
    return model;
}

} // namespace

Model load_model_file(const std::string& file) {
    // A device, a FIFO or a huge file would block or grow without end; a
    // model is a regular file of a few kB (checked before opening, as
    // opening a FIFO already blocks).
    constexpr std::uintmax_t max_bytes = 4u << 20;
    // 4u << 20 is 4194304 bytes.
    std::error_code ec;
    auto status = std::filesystem::status(file, ec);
    // If status fails (for example, the path does not exist), ec stays set, both checks are
    // skipped, and the open below reports "cannot open".
    if (!ec && status.type() != std::filesystem::file_type::regular)
        throw ModelError("model file '" + file + "' is not a regular file");
    if (!ec && std::filesystem::file_size(file, ec) > max_bytes && !ec)
        throw ModelError("model file '" + file + "' is larger than " + std::to_string(max_bytes) + " bytes");
    std::ifstream in(file, std::ios::binary);
    if (ec || !in) throw ModelError("cannot open model file '" + file + "'");
    std::string text;
    char chunk[65536];
    // Reading stops once the text passes the limit, so a file that grows after the size check is
    // buffered to at most one 64 KiB chunk beyond max_bytes before it is refused.
    while (text.size() <= max_bytes && in.read(chunk, sizeof chunk).gcount() > 0)
        text.append(chunk, std::size_t(in.gcount()));
    if (text.size() > max_bytes)
        throw ModelError("model file '" + file + "' is larger than " + std::to_string(max_bytes) + " bytes");
    // The XML is parsed from the buffered copy, not from the file itself.
    std::istringstream data(text);
    return load(data);
}

Model load_model_string(const std::string& xml) {
    std::istringstream in(xml);
    return load(in);
}

} // namespace vu
