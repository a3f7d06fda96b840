/*
 * Keeps one slot per model parameter with the current value, the set value, optional limits and a
 * held flag. write is the client path: it checks existence, read-only, level, compound type and
 * the refuse hook, then parses, clips to the limits and updates both value and set value.
 * set_literal and hold skip the access checks and leave the set value as it was. set, simulate and
 * set_initial report nothing and ignore unknown paths or a value of another kind. on_write fires
 * after each value stored by write or set_literal.
 */
#include "unit.h"

#include <cmath>

namespace vu {

Unit::Unit(Model model) : model_(std::move(model)) {
    for (const auto& p : model_.params) {
        Slot s;
        s.def = &p;
        // Value and set value both start from the type's default.
        s.value = s.set_value = default_value(*p.type);
        s.min = p.min;
        s.max = p.max;
        slots_.emplace(p.path, std::move(s));
    }
    const Param* ul = model_.param("ul");
    // User levels are on only when ul is an integer parameter and a change-ul command exists; ul
    // then starts at kNormal.
    user_levels_ = ul && ul->type->kind == Kind::Integer && model_.command("change-ul");
    if (user_levels_) set_initial("ul", Value::integer(kNormal));
}

Unit::Slot* Unit::slot(const std::string& path) {
    auto it = slots_.find(path);
    return it == slots_.end() ? nullptr : &it->second;
}

const Value* Unit::get(const std::string& path) const {
    auto it = slots_.find(path);
    return it == slots_.end() ? nullptr : &it->second.value;
}

Status Unit::check_read(const std::string& path, int level, const Slot*& s) const {
    auto it = slots_.find(path);
    if (it == slots_.end()) return {kErrNoSuch, "No such parameter"};
    s = &it->second;
    // A larger level number means less access: reading needs the level to be at most read_level.
    if (s->def->read_level < level) return {kErrAccess, "Access denied"};
    if (s->def->type->kind == Kind::Compound) return {kErrNoValue, "Compound parameter has no value of its own"};
    return {};
}

Status Unit::read(const std::string& path, int level, Value& out) const {
    const Slot* s = nullptr;
    Status st = check_read(path, level, s);
    if (st.ok()) out = s->value;
    return st;
}

Status Unit::read_set_value(const std::string& path, int level, Value& out) const {
    const Slot* s = nullptr;
    Status st = check_read(path, level, s);
    if (st.ok()) out = s->set_value;
    return st;
}

bool Unit::clip(Slot& s, Value& v) const {
    bool clipped = false;
    if (v.kind == Kind::Integer) {
        // Integer limits are rounded inward: with min 0.5 a value of 0 becomes 1, and with max 9.7
        // a value of 10 becomes 9.
        if (s.min && v.i < *s.min) v.i = static_cast<std::int32_t>(std::ceil(*s.min)), clipped = true;
        if (s.max && v.i > *s.max) v.i = static_cast<std::int32_t>(std::floor(*s.max)), clipped = true;
    } else if (v.kind == Kind::Real && !std::isnan(v.r)) {
        if (s.min && v.r < *s.min) v.r = *s.min, clipped = true;
        if (s.max && v.r > *s.max) v.r = *s.max, clipped = true;
    }
    return clipped;
}

Status Unit::write(const std::string& path, int level, std::string_view literal) {
    Slot* s = slot(path);
    if (!s) return {kErrNoSuch, "No such parameter"};
    if (s->def->readonly) return {kErrReadOnly, "Parameter is read-only"};
    if (s->def->write_level < level) return {kErrAccess, "Access denied"};
    if (s->def->type->kind == Kind::Compound) return {kErrNoValue, "Compound parameter has no value of its own"};
    // The hook runs before the literal is parsed, so a refused path reports its refusal even when
    // the value is invalid.
    if (refuse)
        if (Status st = refuse(path, level); !st.ok()) return st;
    std::string why;
    auto v = parse_value(*s->def->type, literal, &why);
    if (!v)
        return {kErrValue, "Invalid value for " + std::string(kind_name(s->def->type->kind)) + " parameter: " + why};
    bool clipped = clip(*s, *v);
    Value before = s->value;
    s->value = *v;
    s->set_value = *v;
    if (on_write) on_write(path, before, s->value);
    // A clipped value is still stored; the status is kWarnClipped instead of 0.
    return {clipped ? kWarnClipped : 0, ""};
}

Status Unit::set_literal(const std::string& path, std::string_view literal) {
    Slot* s = slot(path);
    if (!s) return {kErrNoSuch, "No such parameter"};
    if (s->def->type->kind == Kind::Compound) return {kErrNoValue, "Compound parameter has no value of its own"};
    std::string why;
    auto v = parse_value(*s->def->type, literal, &why);
    if (!v)
        return {kErrValue, "Invalid value for " + std::string(kind_name(s->def->type->kind)) + " parameter: " + why};
    Value before = s->value;
    s->value = *v;
    // set_value is left alone, so read_set_value keeps returning what a client last wrote.
    if (on_write) on_write(path, before, s->value);
    return {};
}

Status Unit::hold(const std::string& path, std::string_view literal) {
    Status st = set_literal(path, literal);
    // Holding stops simulate from overwriting the value until release; a failed set does not hold.
    if (st.ok()) slot(path)->held = true;
    return st;
}

Status Unit::release(const std::string& path) {
    Slot* s = slot(path);
    if (!s) return {kErrNoSuch, "No such parameter"};
    // release only clears the flag; the value stays until the next simulate.
    s->held = false;
    return {};
}

void Unit::set(const std::string& path, const Value& v) {
    // A value of a different kind is dropped without notice.
    if (Slot* s = slot(path); s && s->value.kind == v.kind) s->value = v;
}

void Unit::simulate(const std::string& path, const Value& v) {
    if (Slot* s = slot(path); s && !s->held) set(path, v);
}

void Unit::set_initial(const std::string& path, const Value& v) {
    if (Slot* s = slot(path); s && s->value.kind == v.kind) s->value = s->set_value = v;
}

Status Unit::set_limit(const std::string& path, double min, double max) {
    Slot* s = slot(path);
    if (!s) return {kErrNoSuch, "No such parameter"};
    Kind k = s->def->type->kind;
    if (k != Kind::Integer && k != Kind::Real) return {kErrValue, "Limits apply to integer and real parameters only"};
    if (!(min <= max)) return {kErrValue, "Minimum above maximum"};
    s->min = min;
    s->max = max;
    return {};
}

} // namespace vu
