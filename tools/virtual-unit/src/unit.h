// The unit's values: one current and one set value per parameter, limits and access checks.
#pragma once

#include "model.h"

#include <functional>
#include <map>
#include <string>

namespace vu {

// Error numbers of the unit's error replies.
enum ErrorCode : int {
    kErrNoSuch = -3,
    kErrReadOnly = -11,
    kErrAccess = -22,
    kErrValue = -1,
    kErrArgs = -14,
    kErrNoValue = -10,
    kErrBusy = -18,
    kErrSyntax = -27,
    kErrFailed = -42,
};
constexpr int kWarnClipped = 2; // positive status of a set whose value was clipped to a limit

struct Status {
    int code = 0;
    std::string text;
    bool ok() const { return code >= 0; }
};

class Unit {
public:
    struct Slot {
        const Param* def = nullptr;
        Value value, set_value;
        std::optional<double> min, max;
        bool held = false; // set through the control channel: the simulation leaves it alone until released
    };

    explicit Unit(Model model);
    Unit(const Unit&) = delete;
    Unit& operator=(const Unit&) = delete;

    const Model& model() const { return model_; }
    Slot* slot(const std::string& path);
    const Value* get(const std::string& path) const;

    // What a client may do at a user level.
    Status read(const std::string& path, int level, Value& out) const;
    Status read_set_value(const std::string& path, int level, Value& out) const;
    // On success returns the status code: 0, or kWarnClipped when the value was clipped.
    Status write(const std::string& path, int level, std::string_view literal);

    // What the simulation and the control channel do, bypassing read-only and levels.
    Status set_literal(const std::string& path, std::string_view literal);
    // set_literal, and the simulation leaves the value alone until release(path).
    Status hold(const std::string& path, std::string_view literal);
    Status release(const std::string& path);
    // A store of the unit's own (commands, the user level); clients' actions win over a hold.
    void set(const std::string& path, const Value& v);
    // The simulation's store: a held value is kept.
    void simulate(const std::string& path, const Value& v);
    void set_initial(const std::string& path, const Value& v); // current and set value
    Status set_limit(const std::string& path, double min, double max);

    // A model with an integer "ul" and a command "change-ul" has user levels.
    bool has_user_levels() const { return user_levels_; }

    // Called after a client or the control channel stored a new value.
    std::function<void(const std::string& path, const Value& before, const Value& after)> on_write;
    // The unit's own refusals of a client's write (parameter path) or command (command path),
    // beyond modes and levels; an error status refuses, the control channel is never asked.
    std::function<Status(const std::string& path, int level)> refuse;

    // Per-position counters of the product's stepper commands.
    std::map<int, int> counter_pos;

private:
    Status check_read(const std::string& path, int level, const Slot*& s) const;
    bool clip(Slot& s, Value& v) const;

    Model model_;
    std::map<std::string, Slot> slots_;
    bool user_levels_ = false;
};

} // namespace vu
