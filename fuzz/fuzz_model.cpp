// The XML model builder through the public interface: build on a fresh
// system, walk the tree with the object functions, delete the system.
#include "fuzz_support.h"
#include "model.h"
#include "velic.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

std::string full_name(d_object* o) {
    int n = d_object_name(o, nullptr, 0, nullptr);
    FUZZ_CHECK(n >= 0);
    std::vector<char> buf(std::size_t(n) + 1, 'x');
    d_system* root = nullptr;
    FUZZ_CHECK(d_object_name(o, buf.data(), unsigned(buf.size()), &root) == n);
    FUZZ_CHECK(buf[std::size_t(n)] == '\0');
    FUZZ_CHECK(root != nullptr);
    // A short buffer takes a cut name and its terminator.
    char small[4] = {'x', 'x', 'x', 'x'};
    d_object_name(o, small, 3, nullptr);
    FUZZ_CHECK(std::strlen(small) <= 2);
    return std::string(buf.data(), std::size_t(n));
}

// Every name below the root is a plain path component: the full name then
// finds an object of the same full name.
bool plain_path(const std::string& name) {
    if (name.empty()) return false;
    std::size_t start = 0;
    for (;;) {
        std::size_t colon = name.find(':', start);
        if (colon == start) return false;
        if (colon == std::string::npos) return true;
        start = colon + 1;
        if (start == name.size()) return false;
    }
}

// A failed build leaves what it built so far, so an object whose type was
// not found reports kind -1 there.
// An object is reachable by its path when it and each of its ancestors is
// the first of its name among its siblings (the first match wins) and the
// names are plain path components.
void walk(d_system* root, d_object* o, int depth, bool built, bool reachable, std::size_t& count) {
    FUZZ_CHECK(depth < 10000);
    std::set<std::string> seen;
    for (d_object* c = d_first_child(o); c; c = d_next_child(c)) {
        ++count;
        FUZZ_CHECK(d_parent(c) == o);
        std::string name = full_name(c);
        const std::string& own = c->name;
        bool first = seen.insert(own).second && !own.empty() && own.find(':') == std::string::npos;
        if (plain_path(name)) {
            d_object* found = d_find_object(reinterpret_cast<d_object*>(root), name.c_str());
            if (reachable && first) FUZZ_CHECK(found == c);
            if (found) FUZZ_CHECK(full_name(found) == name);
        }
        int kind = d_object_type(c);
        FUZZ_CHECK(kind == D_PARAM || kind == D_COMMAND || kind == D_SUBSYSTEM);
        if (kind == D_PARAM) {
            int t = d_param_type(c);
            FUZZ_CHECK(t >= (built ? D_VOID : D_EMPTY) && t <= D_COMPOUND);
            int r = d_param_read_level(c), w = d_param_write_level(c);
            FUZZ_CHECK(r >= -1 && r <= D_UL_NORMAL && w >= -1 && w <= D_UL_NORMAL);
            FUZZ_CHECK(d_cmd_exec_level(c) == -1 && d_command_return_type(c) == -1);
        } else if (kind == D_COMMAND) {
            int n = d_command_args_names(c, nullptr, 0);
            FUZZ_CHECK(n >= 0);
            std::vector<const char*> names(std::size_t(n) + 1, nullptr);
            std::vector<int> types(std::size_t(n) + 1, 99);
            FUZZ_CHECK(d_command_args_names(c, names.data(), n + 1) == n);
            FUZZ_CHECK(d_command_args_types(c, types.data(), n + 1) == n);
            for (int i = 0; i < n; ++i) {
                FUZZ_CHECK(names[std::size_t(i)] != nullptr);
                (void)std::strlen(names[std::size_t(i)]);
                int t = types[std::size_t(i)];
                FUZZ_CHECK(t >= D_EMPTY && t <= D_COMPOUND);
            }
            FUZZ_CHECK(names[std::size_t(n)] == nullptr && types[std::size_t(n)] == 99);
            int ret = d_command_return_type(c);
            FUZZ_CHECK(ret >= (built ? D_VOID : D_EMPTY) && ret <= D_COMPOUND);
            FUZZ_CHECK(d_cmd_exec_level(c) >= -1 && d_cmd_exec_level(c) <= D_UL_NORMAL);
            FUZZ_CHECK(d_param_type(c) == -1);
        }
        walk(root, c, depth + 1, built, reachable && first, count);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::log_everything();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string xml(reinterpret_cast<const char*>(data), size); // read up to the first NUL, as C callers pass it

    d_system* sys = d_system_new();
    FUZZ_CHECK(sys != nullptr);
    int rc = d_build_model_from_str(sys, xml.c_str());
    FUZZ_CHECK(rc == 0 || rc == -2);
    FUZZ_CHECK(d_first_child(nullptr) == reinterpret_cast<d_object*>(sys));
    FUZZ_CHECK(d_parent(reinterpret_cast<d_object*>(sys)) == nullptr);
    FUZZ_CHECK(d_find_object(reinterpret_cast<d_object*>(sys), "") == reinterpret_cast<d_object*>(sys));
    std::size_t count = 0;
    walk(sys, reinterpret_cast<d_object*>(sys), 0, rc == 0, true, count);

    // Building again replaces the tree in place (checked on small trees
    // only, so that inputs near the builder's size limit stay quick).
    if (count < 10000) {
        FUZZ_CHECK(d_build_model_from_str(sys, xml.c_str()) == rc);
        std::size_t again = 0;
        walk(sys, reinterpret_cast<d_object*>(sys), 0, rc == 0, true, again);
        FUZZ_CHECK(again == count);
    }

    FUZZ_CHECK(d_system_delete(sys) == 0);
    FUZZ_CHECK(d_first_child(nullptr) == nullptr);
    return 0;
}
