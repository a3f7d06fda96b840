// The product's behaviour: laser current ramps, temperatures settle, counters count.
#pragma once

#include "unit.h"

#include <random>
#include <string>

namespace vu {

struct Identity {
    std::string serial_number = "VU-0001";
    std::string firmware = "2.4.1";
    std::string protocol = "2.0";
    std::string type = "Sorvan smart";
    std::string model_name = "Pelgra 1560";
    std::string label = "virtual unit";
    long features = 0;
};

class ProductSimulation {
public:
    // True for the product's model (it has the laser, TEC and counter parameters).
    static bool applies(const Model& m);

    // Installs the unit's refusals (see refuses) for as long as it lives.
    ProductSimulation(Unit& unit, const Identity& id, unsigned seed = 1);
    ~ProductSimulation();
    ProductSimulation(const ProductSimulation&) = delete;
    ProductSimulation& operator=(const ProductSimulation&) = delete;

    // Advances the simulated unit by dt seconds (does nothing while paused).
    void tick(double dt);
    // Called for every stored client or control value, to count switch-ons.
    void written(const std::string& path, const Value& before, const Value& after);

    // A shipped unit keeps its production data (the serial number) for the factory's internal
    // level; a factory-unlocked one lets any client write it.
    void set_unlocked(bool u) { unlocked_ = u; }
    bool unlocked() const { return unlocked_; }
    // What the unit refuses: the serial number while locked, and any micro-mover move
    // (writing stepper:pos, stepper:step) while the laser emits.
    Status refuses(const std::string& path, int level) const;

    void set_paused(bool p) { paused_ = p; }
    bool paused() const { return paused_; }
    // Status bits set from outside; bit 2 (TEC1 error) is also raised by the simulation.
    void set_status_bits(int bits);

private:
    int get_int(const std::string& path) const;
    bool get_bool(const std::string& path) const;
    void set_int(const std::string& path, long v);
    void set_text(const std::string& path, double seconds_or_count);
    void update_status();

    Unit& unit_;
    std::mt19937 rng_;
    bool paused_ = false;
    bool unlocked_ = false;
    int status_bits_ = 0;
    double uptime_ = 0, laser_time_ = 0;
    long cycles_ = 0;
    double temp_[2] = {250.0, 250.0}; // tenths of a degree Celsius
};

} // namespace vu
