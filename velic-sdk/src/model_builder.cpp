// Builds a system's object tree from an XML model description.
#include "engine.h"
#include "log.h"
#include "model.h"

#include <boost/algorithm/string/trim.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <algorithm>
#include <cstring>
#include <optional>
#include <sstream>
#include <type_traits>

namespace pt = boost::property_tree;

namespace velic {
namespace {

// Ends a build early with a negative code after it has been logged.
struct build_error {
    // The negative code that build_model returns.
    int code;
};

// Bounds for hostile documents. The XML reader and the builder recurse once
// per level, so deep nesting would overflow the stack; compound types that
// repeat earlier compound types describe trees that grow exponentially with
// the document, so a few kilobytes could ask for billions of objects or
// gigabytes of path names. Real models stay far below all three.
constexpr int k_max_depth = 256;
// Example of the exponential growth: ten nested compound types, each with ten members, would
// already ask for ten billion objects.
constexpr std::size_t k_max_objects = 100000;
// 16 MiB (16777216 bytes), counted as in builder::add.
constexpr std::size_t k_max_name_bytes = std::size_t(16) << 20;

// Whether elements nest deeper than `limit`. Reads the markup as the
// property tree's XML reader does (up to the first NUL; comments, CDATA,
// declarations and DOCTYPE subsets open no element) and stops where that
// reader would fail, so both count the same open elements.
bool nests_deeper(const std::string& xml, int limit) {
    // Scanning through a C string stops at the first NUL, as the XML reader does.
    const char* t = xml.c_str();
    // Moves past end_mark, or to the end of the text when it never appears.
    auto skip_past = [&t](const char* end_mark) {
        const char* f = std::strstr(t, end_mark);
        t = f ? f + std::strlen(end_mark) : t + std::strlen(t);
    };
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    auto skip_space = [&] {
        while (space(*t))
            ++t;
    };
    // The reader's name characters: an element name ends at white space,
    // "/", ">" or "?"; an attribute name also at "<", "=" and "!".
    auto element_name = [&](char c) { return c && !space(c) && !std::strchr("/>?", c); };
    auto attribute_name = [&](char c) { return c && !space(c) && !std::strchr("/<>=?!", c); };
    int depth = 0;
    // Text between tags opens nothing and is passed over one character at a time.
    while (*t) {
        if (*t != '<') {
            ++t;
            continue;
        }
        // Processing instructions and the XML declaration.
        if (t[1] == '?') {
            t += 2;
            skip_past("?>");
        } else if (std::strncmp(t, "<!--", 4) == 0) {
            t += 4;
            skip_past("-->");
        } else if (std::strncmp(t, "<![CDATA[", 9) == 0) {
            t += 9;
            skip_past("]]>");
        } else if (std::strncmp(t, "<!DOCTYPE", 9) == 0 && space(t[9])) {
            t += 10;
            while (*t && *t != '>') {
                if (*t++ != '[') continue;
                for (int brackets = 1; *t && brackets > 0; ++t)
                    brackets += *t == '[' ? 1 : *t == ']' ? -1 : 0;
            }
        } else if (t[1] == '!') {
            t += 2;
            skip_past(">");
        } else if (t[1] == '/') {
            if (depth == 0) return false; // the reader fails here
            --depth;
            t += 2;
            skip_past(">");
        } else {
            ++t;
            if (!element_name(*t)) return false;
            while (element_name(*t))
                ++t;
            skip_space();
            while (attribute_name(*t)) {
                while (attribute_name(*t))
                    ++t;
                skip_space();
                if (*t++ != '=') return false;
                skip_space();
                char quote = *t;
                if (quote != '"' && quote != '\'') return false;
                // The value runs to the next matching quote; none ends the scan as malformed.
                t = std::strchr(t + 1, quote);
                if (!t) return false;
                ++t;
                skip_space();
            }
            if (*t == '>') {
                // Only a tag that is not self-closing opens a level. Example: with limit 256 the
                // 257th open element returns true at once.
                if (++depth > limit) return true;
                ++t;
            } else if (t[0] == '/' && t[1] == '>') {
                t += 2;
            } else {
                return false;
            }
        }
    }
    // The end of the text, or markup the reader would reject: read_xml then reports the error
    // itself.
    return false;
}

// The property tree files attributes under "<xmlattr>"; '.' is given as separator explicitly.
std::optional<std::string> attr(const pt::ptree& e, const char* name) {
    if (auto a = e.get_child_optional(pt::ptree::path_type(std::string("<xmlattr>.") + name, '.')))
        return a->get_value<std::string>();
    return std::nullopt;
}

std::string required(const pt::ptree& e, const char* element, const char* name, d_system* sys) {
    if (auto a = attr(e, name)) return *a;
    log(D_LOG_ERROR, nullptr, sys,
        std::string("Model error: element '") + element + "' has no attribute '" + name + "'");
    throw build_error{D_ERR_PARSE};
}

std::string description(const pt::ptree& e) {
    // Text of a child "description" element, trimmed; empty when there is none.
    if (auto d = e.get_child_optional("description")) return boost::algorithm::trim_copy(d->get_value<std::string>());
    return {};
}

bool iequals(const std::string& a, const char* b) {
    std::string x = a;
    // Only `a` is lowered, so `b` must be given in lower case.
    std::transform(x.begin(), x.end(), x.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return x == b;
}

// No attribute or an empty one gives 0 without a warning; "Base64" gives D_BINARY; "xml" gives 0
// with `unknown` set, so the caller warns.
int io_kind(const std::optional<std::string>& text, bool& unknown) {
    unknown = false;
    if (!text || text->empty()) return 0;
    if (iequals(*text, "base64")) return D_BINARY;
    if (iequals(*text, "text")) return D_STRING;
    unknown = true;
    return 0;
}

struct access {
    int read = -1;
    int write = -1;
};

access read_access(const pt::ptree& e) {
    access a;
    // Missing levels default to "normal". A read-only element gets write level -1, as does unknown
    // level text through parse_level.
    bool read_only = iequals(attr(e, "mode").value_or("readwrite"), "readonly");
    a.read = parse_level(attr(e, "readlevel").value_or("normal"));
    a.write = read_only ? -1 : parse_level(attr(e, "writelevel").value_or("normal"));
    return a;
}

// A name travels inside telegrams ("(param-ref 'a:b)"): one that could end
// the telegram, split it or start another path part would reach the unit as
// something else than meant.
bool travels(const std::string& name) {
    // Bytes 0x80 and up pass, so UTF-8 names travel. Example: "a:b" is refused, as a colon
    // separates path parts.
    if (name.empty()) return false;
    for (unsigned char c : name)
        if (c <= ' ' || c == 0x7f || c == '(' || c == ')' || c == '"' || c == '\'' || c == ':' || c == '\\')
            return false;
    return true;
}

template <class T> const char* kind_word() {
    if constexpr (std::is_same_v<T, d_param>) return "parameter";
    if constexpr (std::is_same_v<T, d_cmd>) return "command";
    // Any other T, that is d_system.
    return "subsystem";
}

class builder {
public:
    // Makes a child object of `parent`, counted against the limits above.
    template <class T> std::shared_ptr<T> add(d_object* parent, std::string name, d_system* sys) {
        // Both checks run before the object is counted or made, so a refused name costs nothing
        // against the limits.
        if (!travels(name)) {
            std::string full = parent->parent ? parent->full_name + ":" + name : name;
            log(D_LOG_ERROR, nullptr, sys,
                std::string("Model error: ") + kind_word<T>() + " '" + full +
                    "' has a name that cannot be sent to the unit (empty, or with a blank, a control character, "
                    "a quote, a parenthesis, a backslash or a colon)");
            throw build_error{D_ERR_PARSE};
        }
        if (parent->child(name)) {
            // Requests name objects by path: a second object there could never be reached.
            std::string full = parent->parent ? parent->full_name + ":" + name : name;
            log(D_LOG_ERROR, nullptr, sys, std::string("Model error: ") + kind_word<T>() + " '" + full +
                                               "' has the path of an object declared before it");
            throw build_error{D_ERR_PARSE};
        }
        // Adds the parent's full name, a colon and the name, at least the child's own full name.
        // Example: parent "a:b" with name "c" adds 5 bytes.
        name_bytes_ += parent->full_name.size() + 1 + name.size();
        // Counted before the check, so the 100001st object is refused.
        if (++objects_ > k_max_objects || name_bytes_ > k_max_name_bytes) {
            log(D_LOG_ERROR, nullptr, sys,
                "Model error: more than " + std::to_string(k_max_objects) + " objects or " +
                    std::to_string(k_max_name_bytes) + " bytes of names");
            throw build_error{D_ERR_PARSE};
        }
        auto o = std::make_shared<T>(parent, std::move(name));
        parent->add_child(o);
        return o;
    }

    void build_system(d_system* sys, const pt::ptree& e) {
        // A subsystem was named when it was made, and its parent's name index
        // points into that name: assigning it again would free the indexed
        // text of a name too long for the string's inline buffer.
        if (!sys->parent) sys->name = required(e, "system", "name", sys);
        // The natives are registered before anything from the document. The index keeps the first
        // of equal names, so a document type called "Integer" never replaces the native one in
        // find_type.
        static const char* natives[] = {"void", "boolean", "integer", "real", "string", "binary"};
        for (int k = 0; k <= D_BINARY; ++k) {
            auto t = std::make_shared<d_type_t>();
            t->name = natives[k];
            t->description = "Native type";
            t->kind = k;
            sys->add_type(std::move(t));
        }
        // Children are taken in document order, so a type must be declared before anything that
        // uses it.
        for (auto& [key, child] : e) {
            if (key == "module") {
                for (auto& [mkey, item] : child) {
                    if (mkey == "param")
                        build_param(sys, item);
                    else if (mkey == "cmd")
                        build_cmd(sys, item);
                    else if (mkey == "xtypedef")
                        declare_type(sys, item);
                }
            } else if (key == "subsystem") {
                // A subsystem is counted like any object, then built with its own list of native
                // and declared types.
                auto sub = add<d_system>(sys, required(child, "subsystem", "name", sys), sys);
                build_system(sub.get(), child);
            } else if (key == "xtypedef") {
                declare_type(sys, child);
            }
        }
    }

private:
    std::size_t objects_ = 0;
    std::size_t name_bytes_ = 0;

    void build_param(d_system* sys, const pt::ptree& e) {
        // Module-level parameters and commands become children of the system itself.
        auto p = add<d_param>(sys, required(e, "param", "name", sys), sys);
        std::string type_name = required(e, "param", "type", sys);
        p->type = sys->find_type(type_name);
        if (!p->type) {
            log(D_LOG_ERROR, nullptr, sys,
                "Parameter '" + p->full_name + "' has no previous declared type '" + type_name + "'");
            throw build_error{D_ERR_PARSE};
        }
        access a = read_access(e);
        p->read_level = a.read;
        p->write_level = a.write;
        // The parameter itself is level 1 of the nesting checked by expand.
        expand(p.get(), sys, 1);
    }

    void build_cmd(d_system* sys, const pt::ptree& e) {
        auto c = add<d_cmd>(sys, required(e, "cmd", "name", sys), sys);
        // A command without a "ret" element returns "void".
        std::string ret = e.get<std::string>(pt::ptree::path_type("ret.<xmlattr>.type", '.'), "void");
        c->ret = sys->find_type(ret);
        if (!c->ret) {
            log(D_LOG_ERROR, nullptr, sys,
                "Command '" + c->full_name + "' has no previous declared return type '" + ret + "'");
            throw build_error{D_ERR_PARSE};
        }
        for (auto& [key, arg] : e) {
            if (key != "arg") continue;
            auto m = std::make_shared<member_type>();
            m->name = attr(arg, "name").value_or("");
            std::string type = attr(arg, "type").value_or("");
            m->type = sys->find_type(type);
            if (!m->type) // kept, so that existing models still load; the argument reports kind -1
                log(D_LOG_WARNING, nullptr, sys,
                    "Argument '" + m->name + "' of command '" + c->full_name + "' has no previous declared type '" +
                        type + "'");
            c->args.push_back(std::move(m));
        }
        bool unknown = false;
        auto input = attr(e, "input");
        c->input_kind = io_kind(input, unknown);
        if (unknown)
            log(D_LOG_WARNING, nullptr, sys, "Command '" + c->full_name + "' has unknown input type '" + *input + "'");
        auto output = attr(e, "output");
        c->output_kind = io_kind(output, unknown);
        if (unknown)
            log(D_LOG_WARNING, nullptr, sys,
                "Command '" + c->full_name + "' has unknown output type '" + *output + "'");
        c->exec_level = parse_level(attr(e, "execlevel").value_or("normal"));
    }

    void declare_type(d_system* sys, const pt::ptree& e) {
        auto t = std::make_shared<d_type_t>();
        t->name = required(e, "xtypedef", "name", sys);
        t->description = description(e);
        // Only the exact text "true" makes a type atomic; anything else, missing included, makes
        // it compound.
        t->kind = attr(e, "is_atomic").value_or("") == "true" ? D_ATOMIC : D_COMPOUND;
        // Errors are collected so that every missing type is logged before the build stops.
        bool failed = false;
        for (auto& [key, child] : e) {
            if (key == "param") {
                auto m = std::make_shared<member_type>();
                m->name = required(child, "param", "name", sys);
                m->description = description(child);
                std::string type = required(child, "param", "type", sys);
                m->type = sys->find_type(type);
                if (!m->type) {
                    log(D_LOG_ERROR, nullptr, sys,
                        "Parameter '" + m->name + "' of type '" + t->name + "' has no previous declared type '" +
                            type + "'");
                    failed = true;
                }
                access a = read_access(child);
                m->read_level = a.read;
                m->write_level = a.write;
                t->members.push_back(std::move(m));
            } else if (key == "cmd") {
                auto c = std::make_shared<cmd_type>();
                c->name = required(child, "cmd", "name", sys);
                c->description = description(child);
                std::string ret = child.get<std::string>(pt::ptree::path_type("ret.<xmlattr>.type", '.'), "void");
                c->ret = sys->find_type(ret);
                if (!c->ret) {
                    log(D_LOG_ERROR, nullptr, sys,
                        "Command '" + c->name + "' of type '" + t->name + "' has no previous declared type '" + ret +
                            "'");
                    failed = true;
                }
                for (auto& [akey, arg] : child) {
                    if (akey != "arg") continue;
                    auto m = std::make_shared<member_type>();
                    m->name = attr(arg, "name").value_or("");
                    std::string type = attr(arg, "type").value_or("");
                    m->type = sys->find_type(type);
                    if (!m->type) {
                        log(D_LOG_ERROR, nullptr, sys,
                            "Argument '" + m->name + "' of command '" + t->name + ":" + c->name +
                                "' has no previous declared type '" + type + "'");
                        failed = true;
                    }
                    c->args.push_back(std::move(m));
                }
                bool unknown = false;
                auto input = attr(child, "input");
                c->input_kind = io_kind(input, unknown);
                if (unknown)
                    log(D_LOG_WARNING, nullptr, sys,
                        "Command '" + c->name + "' of type '" + t->name + "' has unknown input type '" + *input + "'");
                auto output = attr(child, "output");
                c->output_kind = io_kind(output, unknown);
                if (unknown)
                    log(D_LOG_WARNING, nullptr, sys,
                        "Command '" + c->name + "' of type '" + t->name + "' has unknown output type '" + *output +
                            "'");
                c->exec_level = parse_level(attr(child, "execlevel").value_or("normal"));
                t->commands.push_back(std::move(c));
            }
        }
        // The type is added even when it failed; the throw then makes build_model empty the whole
        // model.
        sys->add_type(t);
        if (failed) throw build_error{D_ERR_PARSE};
    }

    // Members of a compound type become child parameters and commands; an
    // atomic parameter stays one object whose value is a list.
    void expand(d_param* p, d_system* sys, int depth) {
        // An atomic type, or none, adds no children.
        if (!p->type || p->type->kind == D_ATOMIC) return;
        // Only members recurse, so a type with commands alone is still allowed at the limit.
        if (depth >= k_max_depth && !p->type->members.empty()) {
            log(D_LOG_ERROR, nullptr, sys,
                "Model error: parameter '" + p->full_name + "' nests deeper than " + std::to_string(k_max_depth) +
                    " levels");
            throw build_error{D_ERR_PARSE};
        }
        for (auto& m : p->type->members) {
            auto c = add<d_param>(p, m->name, sys);
            c->type = m->type;
            // The lower level wins. Example: a read-only parent (write -1) makes every member
            // read-only too, whatever its own write level.
            c->read_level = std::min(p->read_level, m->read_level);
            c->write_level = std::min(p->write_level, m->write_level);
            expand(c.get(), sys, depth + 1);
        }
        for (auto& ct : p->type->commands) {
            auto c = add<d_cmd>(p, ct->name, sys);
            c->ret = ct->ret;
            c->args = ct->args;
            c->input_kind = ct->input_kind;
            c->output_kind = ct->output_kind;
            // A command is not executable above its parameter's write level, so a read-only
            // parameter's commands get -1.
            c->exec_level = std::min(ct->exec_level, p->write_level);
        }
    }
};

} // namespace

namespace {
int build_into(d_system* sys, const std::string& xml);
} // namespace

int build_model(d_system* sys, const std::string& xml) {
    int rc = build_into(sys, xml);
    if (rc != D_OK) sys->detach_model(); // a failed build leaves an empty tree, not a part of one
    return rc;
}

namespace {

int build_into(d_system* sys, const std::string& xml) {
    try {
        // Requests still point into the old tree: they are canceled, and the
        // tree lives on until the last of them is gone.
        std::shared_ptr<void> old = sys->detach_model();
        // The engine is told of the old tree only if it exists already, so a first build creates
        // none.
        if (d_system* root = sys->root(); root->engine) root->engine->abandon_model(old);
        // Checked before read_xml, whose recursion per level the limit protects.
        if (nests_deeper(xml, k_max_depth)) {
            log(D_LOG_ERROR, nullptr, sys,
                "Model error: elements nested deeper than " + std::to_string(k_max_depth) + " levels");
            return D_ERR_PARSE;
        }
        pt::ptree doc;
        std::istringstream in(xml);
        pt::read_xml(in, doc);
        // "device" is accepted as the top element when "system" is missing.
        auto top = doc.get_child_optional("system");
        if (!top) top = doc.get_child_optional("device");
        if (!top) {
            log(D_LOG_ERROR, nullptr, sys, "Model error: no top-level element 'system' or 'device'");
            return D_ERR_PARSE;
        }
        // A fresh builder per build, so the object and name counters start at zero.
        builder().build_system(sys, *top);
        return D_OK;
    } catch (const build_error& e) {
        // The error was logged where it was thrown.
        return e.code;
    } catch (const pt::xml_parser_error& e) {
        log(D_LOG_ERROR, nullptr, sys, std::string("Model error: malformed XML: ") + e.what());
        return D_ERR_PARSE;
    } catch (const std::exception& e) {
        log(D_LOG_ERROR, nullptr, sys, std::string("Model error: ") + e.what());
        return D_ERR_PARSE;
    }
}

} // namespace

} // namespace velic
