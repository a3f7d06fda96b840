/*
 * Reads the model's XML file and builds a table from each object's full path to its description,
 * with white space collapsed, and the unit named in brackets. load parses the file and starts
 * Walker at the "system" root, or at "device" if there is none. Walker recurses through subsystems
 * with "name:" prefixes, takes objects from modules and expands typed params into members and
 * commands. find looks up one path.
 */
#include "model_text.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <vector>

namespace velic_cli {

namespace {

namespace pt = boost::property_tree;

// Each run of blanks becomes one space, and leading blanks are dropped because out is still empty:
// "  a\t\n b " gives "a b".
std::string collapsed(const std::string& text) {
    std::string out;
    for (char c : text) {
        bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r';
        if (!blank)
            out += c;
        else if (!out.empty() && out.back() != ' ')
            out += ' ';
    }
    if (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

ObjectText text_of(const pt::ptree& node) {
    ObjectText t;
    t.description = collapsed(node.get<std::string>("description", ""));
    auto open = t.description.find('[');
    // close stays npos when there is no '[', or when no ']' follows it, so unit stays empty;
    // "Current [ mA ]" gives "mA".
    auto close = open == std::string::npos ? open : t.description.find(']', open);
    if (close != std::string::npos) t.unit = collapsed(t.description.substr(open + 1, close - open - 1));
    return t;
}

std::string name_of(const pt::ptree& node) { return node.get<std::string>("<xmlattr>.name", ""); }

// Walks a (sub)system as the SDK builds it: modules make no objects, declared
// types expand a parameter into members and commands, and a type is known
// only after its declaration.
class Walker {
public:
    explicit Walker(std::map<std::string, ObjectText>& out) : out_(out) {}

    void system(const pt::ptree& node, const std::string& prefix) {
        std::vector<const pt::ptree*> types; // in declaration order
        // Each call has its own type list, so a subsystem never sees its parent's types.
        for (const auto& [tag, child] : node) {
            if (tag == "module") {
                for (const auto& [inner, item] : child)
                    item_of(inner, item, prefix, types);
            } else if (tag == "subsystem") {
                system(child, prefix + name_of(child) + ":");
            } else if (tag == "xtypedef") {
                types.push_back(&child);
            }
        }
    }

private:
    void item_of(const std::string& tag, const pt::ptree& item, const std::string& prefix,
                 std::vector<const pt::ptree*>& types) {
        // known is types.size() at this moment, so a module's param can use only types declared
        // before it.
        if (tag == "param")
            param(item, prefix + name_of(item), types, types.size());
        else if (tag == "cmd")
            add(prefix + name_of(item), item);
        else if (tag == "xtypedef")
            types.push_back(&item);
    }

    // Types are looked up among the first `known` declarations only, so that
    // a member can never use the type it belongs to.
    void param(const pt::ptree& node, const std::string& path, const std::vector<const pt::ptree*>& types,
               std::size_t known) {
        add(path, node);
        std::string type = node.get<std::string>("<xmlattr>.type", "");
        // The first type whose name matches, ignoring case, wins. A member recurses with known =
        // n: with types A then B, a member of B may be of type A but not of type B.
        for (std::size_t n = 0; n < known; ++n) {
            if (!boost::algorithm::iequals(name_of(*types[n]), type)) continue;
            const pt::ptree& t = *types[n];
            if (t.get<std::string>("<xmlattr>.is_atomic", "") == "true") return; // one value, no children
            for (const auto& [tag, member] : t) {
                if (tag == "param") param(member, path + ":" + name_of(member), types, n);
                if (tag == "cmd") add(path + ":" + name_of(member), member);
            }
            return;
        }
    }

    // emplace leaves an existing entry in place, so the first object with a given path keeps its
    // text.
    void add(const std::string& path, const pt::ptree& node) { out_.emplace(path, text_of(node)); }

    std::map<std::string, ObjectText>& out_;
};

} // namespace

void ModelText::load(const std::string& file) {
    objects_.clear();
    try {
        pt::ptree doc;
        pt::read_xml(file, doc, pt::xml_parser::no_comments);
        const pt::ptree* root = doc.get_child_optional("system").get_ptr();
        if (!root) root = doc.get_child_optional("device").get_ptr();
        if (root) Walker(objects_).system(*root, "");
    } catch (const pt::ptree_error&) {
        // Any property tree error empties the table, even after some objects were added.
        objects_.clear();
    }
}

const ObjectText* ModelText::find(const std::string& path) const {
    auto it = objects_.find(path);
    // The pointer stays valid until the next load.
    return it == objects_.end() ? nullptr : &it->second;
}

} // namespace velic_cli
