// The system model: objects, types and the process-wide list of systems.
#pragma once

#include "value.h"

#include <atomic>
#include <memory>
#include <map>
#include <mutex>
#include <thread>
#include <string>
#include <unordered_map>
#include <vector>

namespace velic {

struct d_type_t;

// A member parameter of a declared type, or a command argument.
struct member_type {
    std::string name;
    std::string description;
    std::shared_ptr<d_type_t> type; // null for an undeclared argument type
    int read_level = -1;
    int write_level = -1;
};

// A command declared inside a type.
struct cmd_type {
    std::string name;
    std::string description;
    std::shared_ptr<d_type_t> ret;
    std::vector<std::shared_ptr<member_type>> args;
    int input_kind = 0;
    int output_kind = 0;
    int exec_level = -1;
};

struct d_type_t : std::enable_shared_from_this<d_type_t> {
    std::string name;
    std::string description;
    int kind = D_VOID;
    std::vector<std::shared_ptr<member_type>> members;
    std::vector<std::shared_ptr<cmd_type>> commands;
};

class engine; // request queue of a system (engine.h)
class link;   // the connection of a system (link.h)

// Text form of a user level ("normal", "service", ...); -1 for anything else.
int parse_level(const std::string& text);

} // namespace velic

struct d_object : std::enable_shared_from_this<d_object> {
    d_object(d_object* parent, std::string name);
    virtual ~d_object();
    virtual int kind() const = 0;

    d_object* parent = nullptr;
    // Newest waiting asynchronous request on this object (request_queue);
    // beside the parent, so that making a request touches one cache line.
    d_req* queued_async = nullptr;
    std::vector<std::shared_ptr<d_object>> children;
    std::string name;
    std::string full_name; // names below the root system joined by ":"
    void* user_data = nullptr;
    std::size_t index_in_parent = 0;

    // First child of this name (child order decides among duplicates).
    d_object* child(std::string_view name) const;
    void add_child(std::shared_ptr<d_object> c);
    void clear_children();
    d_system* root();

    // Result of a synchronous call, one per calling thread and slot: a
    // thread never reads what another caller's call wrote. Valid until the
    // same thread's next synchronous call of that slot on this object.
    enum sync_slot_kind { slot_get, slot_gsv, slot_set, slot_exec };
    d_value& sync_result(sync_slot_kind slot);

private:
    std::unordered_map<std::string_view, d_object*> index_;
    std::mutex sync_mu_;
    // std::map: a slot stays where it is while other threads add theirs
    std::map<std::pair<std::thread::id, int>, d_value> sync_results_;
};

struct d_param : d_object {
    using d_object::d_object;
    int kind() const override { return D_PARAM; }
    int value_kind() const;

    std::shared_ptr<velic::d_type_t> type;
    int read_level = -1;
    int write_level = -1;
    d_value cached; // written by the loop: reads, updates, d_get_param_cached
};

struct d_cmd : d_object {
    using d_object::d_object;
    int kind() const override { return D_COMMAND; }

    std::shared_ptr<velic::d_type_t> ret;
    std::vector<std::shared_ptr<velic::member_type>> args;
    int input_kind = 0;
    int output_kind = 0;
    int exec_level = -1;
};

struct d_system : d_object {
    explicit d_system(d_object* parent = nullptr, std::string name = {});
    ~d_system() override;
    int kind() const override { return parent ? D_SUBSYSTEM : D_SYSTEM; }

    std::vector<std::shared_ptr<velic::d_type_t>> types;
    std::unordered_map<std::string, velic::d_type_t*> type_index; // lower-case name -> first of that name
    // serial number, firmware version, protocol version, type, model, label
    std::string texts[6];
    std::int32_t features = -1;

    std::shared_ptr<velic::link> link;
    std::unique_ptr<velic::engine> engine;
    std::string conn_str_cache; // what d_conn_str returned last
    std::atomic<bool> listed{false}; // in the list of systems (not deleted)

    velic::engine& queue(); // the root system's engine, created on demand
    // Type by name, letter case ignored; the first declared of equal names.
    std::shared_ptr<velic::d_type_t> find_type(const std::string& name) const;
    void add_type(std::shared_ptr<velic::d_type_t> t);
    // Empties the tree and the type list; the old tree stays alive as long
    // as the returned handle (requests that still point into it hold it).
    std::shared_ptr<void> detach_model();
};

namespace velic {

// Process-wide list of root systems, in creation order. Every export may be
// called from any thread, so the list is only touched under its lock; the
// lock is never held while application code runs.
std::vector<std::shared_ptr<d_system>>& systems();
std::mutex& systems_mutex();
// A copy of the list taken under the lock.
std::vector<std::shared_ptr<d_system>> systems_snapshot();
void add_system(std::shared_ptr<d_system> s);
// Takes a system off the list; null when it was not listed.
std::shared_ptr<d_system> unlist_system(const d_system* s);
std::shared_ptr<d_system> find_listed(const d_system* s);

d_param* as_param(d_object* o);
d_cmd* as_cmd(d_object* o);
d_system* as_system(d_object* o);

// Builds the tree of `sys` from an XML document; returns 0 or a negative code.
int build_model(d_system* sys, const std::string& xml);

// Calls f(param) for every parameter below obj.
template <class F> void for_each_param(d_object* obj, F&& f) {
    for (auto& c : obj->children) {
        if (auto p = dynamic_cast<d_param*>(c.get())) f(p);
        for_each_param(c.get(), f);
    }
}

} // namespace velic
