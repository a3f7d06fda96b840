/*
 * Builds the object tree. Each object owns its children in order and indexes them by name. A
 * system owns its types behind a case-insensitive index, creates its root's engine on first use,
 * and can hand the whole model off as one handle. The process-wide list of root systems is only
 * touched under one mutex.
 */
#include "model.h"

#include "engine.h"
#include "link.h"

#include <algorithm>
#include <mutex>

d_object::d_object(d_object* p, std::string n) : parent(p), name(std::move(n)) {
    // Children of the root get their bare name; deeper ones are prefixed. Example: root "s" > "a"
    // > "b" gives "a" and "a:b".
    if (parent && parent->parent)
        full_name = parent->full_name + ":" + name;
    else
        full_name = name;
}

d_object::~d_object() = default;

d_object* d_object::child(std::string_view n) const {
    auto it = index_.find(n);
    return it == index_.end() ? nullptr : it->second;
}

void d_object::add_child(std::shared_ptr<d_object> c) {
    c->index_in_parent = children.size();
    // The key views the child's own name string, so that name must stay unchanged while the child
    // is listed.
    index_.emplace(std::string_view(c->name), c.get()); // keeps the first of equal names
    children.push_back(std::move(c));
}

d_value& d_object::sync_result(sync_slot_kind slot) {
    std::lock_guard<std::mutex> lk(sync_mu_);
    // std::map nodes never move, so the returned reference stays valid after the lock is released.
    return sync_results_[{std::this_thread::get_id(), int(slot)}];
}

void d_object::clear_children() {
    // The index goes first, since its keys view the names of the children freed next.
    index_.clear();
    children.clear();
}

d_system* d_object::root() {
    d_object* o = this;
    while (o->parent) o = o->parent;
    // The topmost ancestor is cast to d_system without a check.
    return static_cast<d_system*>(o);
}

int d_param::value_kind() const { return type ? type->kind : D_EMPTY; }

d_system::d_system(d_object* p, std::string n) : d_object(p, std::move(n)) {}

d_system::~d_system() {
    // The link refers back to this system; it goes before the queue.
    link.reset();
    engine.reset();
}

velic::engine& d_system::queue() {
    d_system* r = root();
    // Subsystems share the root's engine; it is made the first time any of them asks.
    if (!r->engine) r->engine = std::make_unique<velic::engine>(r);
    return *r->engine;
}

namespace {
std::string lower(const std::string& s) {
    std::string out = s;
    for (auto& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}
} // namespace

std::shared_ptr<velic::d_type_t> d_system::find_type(const std::string& n) const {
    auto it = type_index.find(lower(n));
    // The index holds raw pointers; shared_from_this recovers an owner from the one kept in types.
    return it == type_index.end() ? nullptr : it->second->shared_from_this();
}

void d_system::add_type(std::shared_ptr<velic::d_type_t> t) {
    type_index.emplace(lower(t->name), t.get()); // keeps the first of equal names
    types.push_back(std::move(t));
}

std::shared_ptr<void> d_system::detach_model() {
    // Moving the children into a shared vector keeps every object alive, at its address, for as
    // long as the returned handle is held.
    auto old = std::make_shared<std::vector<std::shared_ptr<d_object>>>(std::move(children));
    clear_children();
    type_index.clear();
    types.clear();
    return old;
}

namespace velic {

int parse_level(const std::string& text) {
    std::string t = text;
    for (auto& c : t) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (t == "normal") return D_UL_NORMAL;
    if (t == "maintenance") return D_UL_MAINTENANCE;
    if (t == "service") return D_UL_SERVICE;
    if (t == "internal") return D_UL_INTERNAL;
    return -1;
}

std::vector<std::shared_ptr<d_system>>& systems() {
    static std::vector<std::shared_ptr<d_system>> list;
    return list;
}

std::mutex& systems_mutex() {
    static std::mutex mu;
    return mu;
}

std::vector<std::shared_ptr<d_system>> systems_snapshot() {
    std::lock_guard<std::mutex> lk(systems_mutex());
    return systems();
}

void add_system(std::shared_ptr<d_system> s) {
    std::lock_guard<std::mutex> lk(systems_mutex());
    // Marked and listed under the same lock, so a concurrent reader never sees one without the
    // other.
    s->listed = true;
    systems().push_back(std::move(s));
}

std::shared_ptr<d_system> unlist_system(const d_system* s) {
    std::lock_guard<std::mutex> lk(systems_mutex());
    auto& list = systems();
    auto it = std::find_if(list.begin(), list.end(), [s](const auto& p) { return p.get() == s; });
    if (it == list.end()) return nullptr;
    // The copy keeps the system alive after its list entry is erased.
    auto held = *it;
    list.erase(it);
    held->listed = false;
    return held;
}

std::shared_ptr<d_system> find_listed(const d_system* s) {
    std::lock_guard<std::mutex> lk(systems_mutex());
    for (auto& p : systems())
        if (p.get() == s) return p;
    return nullptr;
}

d_param* as_param(d_object* o) { return dynamic_cast<d_param*>(o); }
d_cmd* as_cmd(d_object* o) { return dynamic_cast<d_cmd*>(o); }
d_system* as_system(d_object* o) { return dynamic_cast<d_system*>(o); }

} // namespace velic
