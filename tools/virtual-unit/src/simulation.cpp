/*
 * Drives the values of the product model. The constructor seeds identity, set-points and limits
 * and installs a refusal hook; each tick then moves laser current, temperatures, currents and
 * counters towards what the set-points ask. Live values are written through Unit::simulate, so a
 * parameter held from outside keeps its value. Reads give 0 or false for a missing parameter or
 * one of another kind. The destructor clears the refusal hook, since the hook captures this
 * object.
 */
#include "simulation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <tuple>

namespace vu {

namespace {
// The unit reports the TEC and board A temperatures in tenths of a degree Celsius.
constexpr double kAmbient = 250.0;        // 25.0 °C
// At 2000 mA/s a tick of 0.1 s moves laser:i-act by at most 200 mA.
constexpr double kRampPerSecond = 2000.0; // mA/s of the laser current ramp
// Each tick closes 1 - exp(-dt/0.5) of the gap to the goal, about 63 percent after 0.5 s.
constexpr double kTecSettleSeconds = 0.5; // time constant of the temperature loops
constexpr double kTecErrorTenths = 50.0;  // TEC1 error when more than 5.0 K off the set-point
constexpr double kTecMilliampPerTenth = 12.0; // TEC current per 0.1 K away from ambient
} // namespace

bool ProductSimulation::applies(const Model& m) {
    // Only these six paths are required; Unit ignores writes to other paths used below when they
    // are absent.
    for (const char* p : {"laser:en", "laser:i-act", "laser:i-sp", "tec1:temp", "tec1:temp-sp", "status"})
        if (!m.param(p)) return false;
    return true;
}

ProductSimulation::ProductSimulation(Unit& unit, const Identity& id, unsigned seed) : unit_(unit), rng_(seed) {
    unit_.set_initial("serial-number", Value::string(id.serial_number));
    unit_.set_initial("system-type", Value::string(id.type));
    unit_.set_initial("system-model", Value::string(id.model_name));
    unit_.set_initial("fw-ver", Value::string(id.firmware));
    unit_.set_initial("system-features", Value::integer(static_cast<std::int32_t>(id.features)));
    unit_.set_initial("tec1:temp-sp", Value::integer(250));
    unit_.set_initial("tec2:temp-sp", Value::integer(300));
    unit_.set_initial("tec1:en", Value::boolean(true));
    unit_.set_initial("tec2:en", Value::boolean(true));
    unit_.set_initial("tec1:max-i", Value::integer(2000));
    unit_.set_initial("tec2:max-i", Value::integer(2000));
    unit_.set_initial("laser:i-sp", Value::integer(1500));
    unit_.set_initial("laser:i-set", Value::integer(1500));
    unit_.set_initial("poti-pos", Value::integer(500));
    unit_.set_initial("stepper:wearout-limit", Value::integer(100000));
    // These counters are string parameters; set_text later writes whole numbers into them.
    for (const char* p : {"uptime", "laseron:time", "laseron:cycles"})
        unit_.set_initial(p, Value::string("0"));
    for (auto [path, lo, hi] : {std::tuple{"laser:i-sp", 0, 3000},
                                {"laser:i-set", 0, 3000},
                                {"tec1:temp-sp", 150, 450},
                                {"tec2:temp-sp", 150, 450},
                                {"poti-pos", 0, 1000},
                                {"operating-mode", 0, 2}})
        unit_.set_limit(path, lo, hi);
    // The hook captures this, which is why the destructor resets it.
    unit_.refuse = [this](const std::string& path, int level) { return refuses(path, level); };
    // tick(0) fills the derived values at once without advancing time; the TEC temperatures get no
    // noise at dt 0.
    tick(0);
}

ProductSimulation::~ProductSimulation() { unit_.refuse = nullptr; }

Status ProductSimulation::refuses(const std::string& path, int level) const {
    // A locked unit refuses the serial number to any level numerically above kInternal.
    if (path == "serial-number" && !unlocked_ && level > kInternal) return {kErrAccess, "Access denied"};
    // Like the real unit: the micro-mover moves only while the laser is off.
    bool emitting = get_bool("laser:en") || get_bool("laser:hw-laser-on");
    if ((path == "stepper:pos" || path == "stepper:step") && emitting)
        return {kErrBusy, "Micro-mover cannot move while the laser is on"};
    return {};
}

int ProductSimulation::get_int(const std::string& path) const {
    const Value* v = unit_.get(path);
    return v && v->kind == Kind::Integer ? v->i : 0;
}

bool ProductSimulation::get_bool(const std::string& path) const {
    const Value* v = unit_.get(path);
    return v && v->kind == Kind::Boolean && v->b;
}

void ProductSimulation::set_int(const std::string& path, long v) {
    // Clamps to the int32 range before narrowing.
    unit_.simulate(path, Value::integer(static_cast<std::int32_t>(std::clamp<long>(v, INT32_MIN, INT32_MAX))));
}

void ProductSimulation::set_text(const std::string& path, double n) {
    // floor drops the fraction, so an uptime of 12.7 s shows as "12".
    unit_.simulate(path, Value::string(std::to_string(static_cast<long long>(std::floor(n)))));
}

void ProductSimulation::written(const std::string& path, const Value& before, const Value& after) {
    if (path != "laser:en" || after.kind != Kind::Boolean) return;
    unit_.simulate("laser:hw-laser-on", Value::boolean(after.b));
    // Only a change from false to true counts as a switch-on; writing true again leaves cycles_
    // alone.
    if (before.kind == Kind::Boolean && !before.b && after.b) {
        ++cycles_;
        set_text("laseron:cycles", static_cast<double>(cycles_));
    }
}

void ProductSimulation::set_status_bits(int bits) {
    status_bits_ = bits;
    update_status();
}

void ProductSimulation::update_status() {
    // Bit 2 (value 4) is worked out anew each time; the other outside bits pass through unchanged.
    int bits = status_bits_ & ~4;
    // The reported temperature, so that one held from outside raises the error too.
    if ((status_bits_ & 4) ||
        (get_bool("tec1:en") && std::abs(get_int("tec1:temp") - get_int("tec1:temp-sp")) > kTecErrorTenths))
        bits |= 4;
    set_int("status", bits);
}

void ProductSimulation::tick(double dt) {
    if (paused_) return;
    std::uniform_real_distribution<double> noise(-0.2, 0.2); // degrees Celsius

    uptime_ += dt;
    set_text("uptime", uptime_);

    bool en = get_bool("laser:en");
    unit_.simulate("laser:hw-laser-on", Value::boolean(en));
    // With laser:use-i-set true the target is laser:i-set, otherwise laser:i-sp; a laser that is
    // off ramps to 0.
    int target = en ? get_int(get_bool("laser:use-i-set") ? "laser:i-set" : "laser:i-sp") : 0;
    int current = get_int("laser:i-act");
    double step = kRampPerSecond * dt;
    double next =
        current < target ? std::min<double>(target, current + step) : std::max<double>(target, current - step);
    int i_act = static_cast<int>(std::lround(next));
    set_int("laser:i-act", i_act);
    set_int("laser:i", i_act);
    // The photodiode sees light only above the lasing threshold.
    set_int("laser:pd-i", i_act > 300 ? (i_act - 300) * 2 : 0);
    if (en) {
        laser_time_ += dt;
        set_text("laseron:time", laser_time_);
    }

    long tec_total = 0;
    for (int n = 0; n < 2; ++n) {
        std::string tec = n == 0 ? "tec1:" : "tec2:";
        bool on = get_bool(tec + "en");
        double goal = on ? get_int(tec + "temp-sp") : kAmbient;
        temp_[n] += (goal - temp_[n]) * (1.0 - std::exp(-dt / kTecSettleSeconds));
        set_int(tec + "temp", std::lround(temp_[n] + (dt > 0 ? noise(rng_) * 10 : 0.0)));
        // The current uses the model temperature without noise: 200 tenths from ambient gives 150
        // + 200 * 12 = 2550 mA, capped to max-i 2000 when that is set.
        long i = on ? std::lround(150 + std::fabs(temp_[n] - kAmbient) * kTecMilliampPerTenth) : 0;
        int max_i = get_int(tec + "max-i");
        if (max_i > 0) i = std::min<long>(i, max_i);
        set_int(tec + "i", i);
        tec_total += i;
    }

    set_int("info:board_a_temp", std::lround(300 + noise(rng_) * 40)); // tenths, like the TECs
    set_int("info:board_b_temp", std::lround(31 + noise(rng_) * 4));     // whole degrees
    // The total supply current adds a base load to weighted laser and TEC currents: i_act 1500 and
    // TEC total 2000 give 4000 + 2700 + 2400 = 9100.
    set_int("system-i", std::lround(4000 + i_act * 1.8 + tec_total * 1.2));
    update_status();
}

} // namespace vu
