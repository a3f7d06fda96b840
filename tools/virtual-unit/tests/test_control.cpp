// The control channel's commands against the product's unit and simulation.
#include "control.h"

#include <gtest/gtest.h>

using namespace vu;

namespace {

class ControlCommands : public ::testing::Test {
protected:
    ControlCommands()
        : unit(load_model_file(VU_PRODUCT_MODEL)), sim(unit, Identity{}), ctx(io, unit, "velic", Identity{}) {
        unit.on_write = [this](const std::string& p, const Value& b, const Value& a) { sim.written(p, b, a); };
    }
    int value(const std::string& path) { return unit.get(path)->i; }
    void run_for(double seconds) {
        for (double t = 0; t < seconds; t += 0.1)
            sim.tick(0.1);
    }

    asio::io_context io;
    Unit unit;
    ProductSimulation sim;
    Context ctx;
    ControlChannel control{ctx, &sim, nullptr};
};

// A value set from outside is what clients read until it is released; then
// the simulation takes it over again.
TEST_F(ControlCommands, SetHoldsAValueAgainstTheSimulationUntilReleased) {
    run_for(2.0);
    ASSERT_EQ(control.execute("set tec1:temp 400"), "ok"); // 40.0 degrees Celsius
    ASSERT_EQ(control.execute("set laser:i-act 900"), "ok");
    run_for(2.0);
    EXPECT_EQ(value("tec1:temp"), 400);
    EXPECT_EQ(value("laser:i-act"), 900);
    EXPECT_EQ(value("status") & 4, 4) << "a held temperature far off its set-point is a TEC1 error";

    EXPECT_EQ(control.execute("release tec1:temp"), "ok");
    run_for(4.0);
    EXPECT_NEAR(value("tec1:temp"), 250, 3);
    EXPECT_EQ(value("status") & 4, 0);
    EXPECT_EQ(value("laser:i-act"), 900) << "still held";
    EXPECT_EQ(control.execute("release laser:i-act"), "ok");
    run_for(1.0);
    EXPECT_EQ(value("laser:i-act"), 0) << "emission is off";
}

// Only the simulation yields to a held value: what clients do still counts.
TEST_F(ControlCommands, ClientsChangeAHeldValue) {
    Processor client(unit, "velic");
    ASSERT_EQ(control.execute("set stepper:pos 5"), "ok");
    ASSERT_EQ(control.execute("set laser:i-set 900"), "ok");
    EXPECT_EQ(*client.feed("(exec 'stepper:step)")->reply, "6");
    EXPECT_EQ(*client.feed("(param-set! 'laser:i-set 1000)")->reply, "0");
    run_for(0.5);
    EXPECT_EQ(value("stepper:pos"), 6);
    EXPECT_EQ(value("laser:i-set"), 1000);
}

// The unit's refusals are for clients: a test sets any value from outside.
TEST_F(ControlCommands, ControlIsNotRefusedWhatClientsAre) {
    Processor client(unit, "velic");
    ASSERT_EQ(client.feed("(param-set! 'laser:en #t)")->reply, "0");
    EXPECT_EQ(control.execute("set stepper:pos 7"), "ok");
    EXPECT_EQ(control.execute("set serial-number \"VU-0042\""), "ok");
    EXPECT_EQ(*client.feed("(param-ref 'serial-number)")->reply, "\"VU-0042\"");
    EXPECT_EQ(*client.feed("(param-set! 'stepper:pos 8)")->reply,
              "Error: -18 Micro-mover cannot move while the laser is on");
    EXPECT_EQ(value("stepper:pos"), 7);
}

TEST_F(ControlCommands, ReleaseNamesOneParameter) {
    struct Row {
        const char* command;
        const char* answer;
    };
    for (const Row& r :
         {Row{"release", "error: usage: release PATH"}, Row{"release tec1:temp extra", "error: usage: release PATH"},
          Row{"release nope", "error: No such parameter"}, Row{"release tec1:temp", "ok"}}) // not held: nothing to do
        EXPECT_EQ(control.execute(r.command), r.answer) << r.command;
    EXPECT_NE(control.execute("help").find("release PATH"), std::string::npos);
}

} // namespace
