// Exported model functions. Objects of the wrong class answer -1, 0 or null.
#include "engine.h"
#include "link.h"
#include "tcp_link.h"
#include "log.h"
#include "model.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace velic;

namespace {

// The product's model is about 10 kB; a model file beyond this is no model.
constexpr std::size_t k_max_model_file_bytes = 4u << 20;

d_object* first_root() {
    std::lock_guard<std::mutex> lk(systems_mutex());
    auto& list = systems();
    return list.empty() ? nullptr : list.front().get();
}

const char* text_of(d_system* s, int i) {
    if (!as_system(s)) return "";
    return s->texts[i].c_str();
}

} // namespace

extern "C" {

D_API d_system* d_system_new(void) {
    try {
        auto s = std::make_shared<d_system>();
        d_system* raw = s.get();
        add_system(std::move(s));
        return raw;
    } catch (...) {
        return nullptr;
    }
}

D_API int d_system_delete(d_system* sys) {
    // Off the list first (under its lock, which the shutdown below does not
    // hold): a callback of the shutdown that deletes the system again finds
    // nothing left to do.
    auto held = unlist_system(sys);
    if (!held) return D_ERR_GENERIC;
    if (held->engine) held->engine->shutdown();
    return D_OK;
}

D_API int d_build_model_from_file(d_system* sys, const char* path) {
    if (!as_system(sys)) return D_ERR_CLASS;
    std::string name = path ? path : "";
    // A device, a FIFO or a huge file would block or grow without end: only
    // a regular file of a model's size is read (checked before opening, as
    // opening a FIFO already blocks).
    std::error_code ec;
    auto status = std::filesystem::status(name, ec);
    if (!ec && status.type() != std::filesystem::file_type::regular) {
        log(D_LOG_ERROR, nullptr, sys, "Model file '" + name + "' is not a regular file");
        return D_ERR_FILE;
    }
    auto size = ec ? 0 : std::filesystem::file_size(name, ec);
    if (!ec && size > k_max_model_file_bytes) {
        log(D_LOG_ERROR, nullptr, sys,
            "Model file '" + name + "' is larger than " + std::to_string(k_max_model_file_bytes) + " bytes");
        return D_ERR_FILE;
    }
    std::ifstream in(name, std::ios::binary);
    if (ec || !in) {
        log(D_LOG_ERROR, nullptr, sys, "Cannot open model file '" + name + "'");
        return D_ERR_FILE;
    }
    // The file may grow after the size was looked at: one byte more than the
    // cap is read at most.
    std::string text;
    char chunk[65536];
    while (text.size() <= k_max_model_file_bytes && in.read(chunk, sizeof chunk).gcount() > 0)
        text.append(chunk, std::size_t(in.gcount()));
    if (text.size() > k_max_model_file_bytes) {
        log(D_LOG_ERROR, nullptr, sys,
            "Model file '" + name + "' is larger than " + std::to_string(k_max_model_file_bytes) + " bytes");
        return D_ERR_FILE;
    }
    return build_model(sys, text);
}

D_API int d_build_model_from_str(d_system* sys, const char* xml) {
    if (!as_system(sys)) return D_ERR_CLASS;
    return build_model(sys, xml ? xml : "");
}

D_API d_object* d_find_object(d_object* context, const char* path) {
    if (!context) context = first_root();
    if (!context || !path) return nullptr;
    std::string_view rest(path);
    d_object* o = context;
    while (!rest.empty()) {
        auto colon = rest.find(':');
        o = o->child(rest.substr(0, colon));
        if (!o || colon == std::string_view::npos) return o;
        rest.remove_prefix(colon + 1); // an empty rest names the child itself
    }
    return o;
}

D_API d_object* d_first_child(d_object* obj) {
    if (!obj) return first_root();
    return obj->children.empty() ? nullptr : obj->children.front().get();
}

D_API d_object* d_next_child(d_object* obj) {
    if (!obj) return nullptr;
    if (obj->parent) {
        auto& siblings = obj->parent->children;
        std::size_t next = obj->index_in_parent + 1;
        return next < siblings.size() ? siblings[next].get() : nullptr;
    }
    std::lock_guard<std::mutex> lk(systems_mutex());
    auto& list = systems();
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].get() == obj) return i + 1 < list.size() ? list[i + 1].get() : nullptr;
    return nullptr;
}

D_API d_object* d_parent(d_object* obj) { return obj ? obj->parent : nullptr; }

D_API int d_object_name(d_object* obj, char* buffer, unsigned size, d_system** root_out) {
    if (!obj) return -1;
    // a root system is named by its own name; below it the root's name never appears
    const std::string& n = obj->parent ? obj->full_name : obj->name;
    if (buffer && size > 0) {
        std::size_t count = std::min<std::size_t>(n.size(), size - 1);
        std::memcpy(buffer, n.data(), count);
        buffer[count] = '\0';
    }
    if (root_out) *root_out = obj->root();
    return int(n.size());
}

D_API int d_object_type(d_object* obj) { return obj ? obj->kind() : -1; }

D_API void* d_object_user_data(d_object* obj) { return obj ? obj->user_data : nullptr; }

D_API void d_object_set_user_data(d_object* obj, void* data) {
    if (obj) obj->user_data = data;
}

D_API int d_param_type(d_object* p) {
    auto param = as_param(p);
    return param ? param->value_kind() : -1;
}

D_API int d_param_read_level(d_object* p) {
    auto param = as_param(p);
    return param ? param->read_level : -1;
}

D_API int d_param_write_level(d_object* p) {
    auto param = as_param(p);
    return param ? param->write_level : -1;
}

D_API int d_cmd_exec_level(d_object* cmd) {
    auto c = as_cmd(cmd);
    return c ? c->exec_level : -1;
}

D_API int d_command_args_names(d_object* cmd, const char** names, int n) {
    auto c = as_cmd(cmd);
    if (!c) return -1;
    for (int i = 0; names && i < n && i < int(c->args.size()); ++i) names[i] = c->args[i]->name.c_str();
    return int(c->args.size());
}

D_API int d_command_args_types(d_object* cmd, int* types, int n) {
    auto c = as_cmd(cmd);
    if (!c) return -1;
    for (int i = 0; types && i < n && i < int(c->args.size()); ++i)
        types[i] = c->args[i]->type ? c->args[i]->type->kind : D_EMPTY;
    return int(c->args.size());
}

D_API int d_command_return_type(d_object* cmd) {
    auto c = as_cmd(cmd);
    return (c && c->ret) ? c->ret->kind : -1;
}

D_API const char* d_system_serial_number(d_system* s) { return text_of(s, 0); }
D_API const char* d_system_firmware_version(d_system* s) { return text_of(s, 1); }
D_API const char* d_system_velic_version(d_system* s) { return text_of(s, 2); }
D_API const char* d_system_type(d_system* s) { return text_of(s, 3); }
D_API const char* d_system_model(d_system* s) { return text_of(s, 4); }
D_API const char* d_system_label(d_system* s) { return text_of(s, 5); }

D_API int d_system_features(d_system* s) { return as_system(s) ? s->features : -1; }

D_API const char* d_system_ip_addr(d_system* s) {
    auto sys = as_system(s);
    auto tcp = sys && sys->link ? sys->link->tcp() : nullptr;
    return tcp ? tcp->address_text().c_str() : "";
}

D_API int d_system_cmd_port(d_system* s) {
    auto sys = as_system(s);
    auto tcp = sys && sys->link ? sys->link->tcp() : nullptr;
    return tcp ? tcp->cmd_port() : 0;
}

D_API int d_system_mon_port(d_system* s) {
    auto sys = as_system(s);
    auto tcp = sys && sys->link ? sys->link->tcp() : nullptr;
    return tcp ? tcp->mon_port() : 0;
}

} // extern "C"
