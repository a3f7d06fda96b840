/*
 * Drives the command processor with whole telegram lines and compares the exact bytes it writes
 * back, then checks the unit's control interface and the product simulation. ProcessorTest builds
 * a unit from the test model and a processor bound to it; run feeds lines to the processor and
 * joins output, reply and prompt into one string. The Product fixture hooks the unit's on_write to
 * the simulation, so each write reaches the simulation as it happens, while time advances only
 * through explicit ticks. Conversation rows keep their state from telegram to telegram because
 * each row runs in one fixture.
 */
#include "processor.h"

#include "name_printer.h"
#include "simulation.h"

#include <gtest/gtest.h>

using namespace vu;

namespace {

class ProcessorTest : public ::testing::Test {
protected:
    // The processor is bound to this fixture's unit and is given the password it demands for
    // raising the user level; unit is declared before proc, so it is built first.
    ProcessorTest() : unit(load_model_file(VU_TEST_MODEL)), proc(unit, "secret-pw") {}

    // Feeds lines and returns what the unit writes for the last: output, reply line and prompt.
    std::string run(std::initializer_list<std::string> lines) {
        // Only the last line may produce a response; an earlier one means the processor finished
        // before all its input arrived.
        std::optional<Response> r;
        for (const auto& l : lines) {
            EXPECT_FALSE(r) << "answered before the last line";
            r = proc.feed(l);
        }
        // A response that never came becomes a marker string, so the comparison fails with a
        // readable value.
        if (!r) return "<no reply>";
        // With no output and reply "5" the result is "5\n> "; a response without a reply line is
        // just its output and the prompt.
        return r->output + (r->reply ? *r->reply + "\n" : "") + "> ";
    }

    Unit unit;
    Processor proc;
};

struct Exchange {
    const char* telegram;
    const char* answer;
};

// Prints a conversation by its first telegram so a failing row can be recognised in gtest's
// messages; at throws on an empty row.
void PrintTo(const std::vector<Exchange>& rows, std::ostream* os) { print_row_name(rows.at(0).telegram, os); }

class Telegrams : public ProcessorTest, public ::testing::WithParamInterface<std::vector<Exchange>> {};

// Each row is a conversation: telegrams in order, with the exact bytes of each answer.
TEST_P(Telegrams, AnswerExactly) {
    // Each row runs in its own fixture, so a value set by one telegram is seen only by later
    // telegrams of the same row.
    for (const auto& e : GetParam())
        EXPECT_EQ(run({e.telegram}), e.answer) << e.telegram;
}

// In the first row, writing 5000 to count answers 2 and stores the upper limit 1000; -9.5 for
// level is likewise clipped to -1.5. The second row shows strings keep their escapes on the way
// back and the atomic point reads and writes as a three-element list. The third row lists error
// codes with their messages. In the last row, adding 1 to 2147483647 is expected to wrap to
// -2147483648, and stream prints its lines as output before the count.
INSTANTIATE_TEST_SUITE_P(
    Conversations, Telegrams,
    ::testing::Values(std::vector<Exchange>{{"(param-ref 'count)", "0\n> "},
                                            {"(param-set! 'count 5)", "0\n> "},
                                            {"(param-ref 'count)", "5\n> "},
                                            {"(param-set! 'count 5000)", "2\n> "},
                                            {"(param-ref 'count)", "1000\n> "},
                                            {"(param-gsv 'count)", "1000\n> "},
                                            {"(param-set! 'level -9.5)", "2\n> "},
                                            {"(param-ref 'level)", "-1.5\n> "}},
                      std::vector<Exchange>{{"(param-set! 'name \"a\\\"b\\n\")", "0\n> "},
                                            {"(param-ref 'name)", "\"a\\\"b\\n\"\n> "},
                                            {"(param-set! 'blob &AEH/)", "0\n> "},
                                            {"(param-ref 'blob)", "&AEH/\n> "},
                                            {"(param-ref 'point)", "(0 \"\" 0)\n> "},
                                            {"(param-set! 'point (1 \"a b\" 2.5))", "0\n> "},
                                            {"(param-ref 'point)", "(1 \"a b\" 2.5)\n> "},
                                            {"(param-set! 'stage:pos 7)", "0\n> "},
                                            {"(param-ref 'aux:temp)", "0\n> "}},
                      std::vector<Exchange>{
                          {"(param-set! 'fixed 1)", "Error: -11 Parameter is read-only\n> "},
                          {"(param-ref 'nope)", "Error: -3 No such parameter\n> "},
                          {"(param-set! 'nope 1)", "Error: -3 No such parameter\n> "},
                          {"(exec 'nope)", "Error: -3 No such command\n> "},
                          {"(param-set! 'count abc)",
                           "Error: -1 Invalid value for integer parameter: expected an integer literal\n> "},
                          {"(param-set! 'point (1 2))",
                           "Error: -1 Invalid value for atomic parameter: expected 3 elements\n> "},
                          {"(param-ref 'stage)", "Error: -10 Compound parameter has no value of its own\n> "},
                          {"(param-set! 'secret 1)", "Error: -22 Access denied\n> "},
                          {"(param-ref 'hidden)", "Error: -22 Access denied\n> "},
                          {"(exec 'calibrate)", "Error: -22 Access denied\n> "},
                          {"hello", "Error: -27 Syntax error\n> "},
                          {"(param-ref 'count", "Error: -27 Syntax error\n> "},
                          {"(exec 'add 1)", "Error: -14 Wrong number of arguments: expected 2\n> "},
                          {"(exec 'add 1 x)", "Error: -1 Invalid argument 'b': expected an integer literal\n> "}},
                      std::vector<Exchange>{{"(exec 'echo \"hi \\x01\")", "\"hi \\x01\"\n> "},
                                            {"(exec 'add 40 2)", "42\n> "},
                                            {"(exec 'add 2147483647 1)", "-2147483648\n> "},
                                            {"(exec 'stream 3)", "line 1\nline 2\nline 3\n3\n> "},
                                            {"(exec 'stream 0)", "0\n> "},
                                            {"(exec 'download 5)", "AAECAwQ=\n5\n> "},
                                            {"(exec 'fail)", "Error: -42 Command failed on purpose\n> "},
                                            {"(exec 'noop)", "()\n> "},
                                            {"(exec 'stage:home)", "0\n> "},
                                            {"(exec 'place 1 \"p\" 0.5)", "0\n> "}}));

TEST_F(ProcessorTest, Base64InputIsReadUpToHash) {
    std::string line76(76, 'A'); // 57 zero bytes
    // The 76 characters and the 4 of "AAEC" make 80 base64 characters, so 80 / 4 * 3 = 60 bytes,
    // and the reply only comes once the "#" line arrives.
    EXPECT_EQ(run({"(exec 'upload)", line76, "AAEC", "#"}), "60\n> ");
    // A "#" alone ends an empty input, giving 0 bytes.
    EXPECT_EQ(run({"(exec 'upload)", "#"}), "0\n> ");
    EXPECT_EQ(run({"(exec 'upload)", "QUJD#"}), "3\n> "); // the end mark follows the last characters
    // A character outside the base64 alphabet fails the whole input, but the error only comes once
    // the "#" line ends it.
    EXPECT_EQ(run({"(exec 'upload)", "QU*D", "#"}), "Error: -1 Invalid base64 input\n> ");
    // "free text" is 9 bytes plus one newline, giving 10.
    EXPECT_EQ(run({"(exec 'notes)", "free text", "#"}), "10\n> "); // text input: its bytes, a newline per line
    // A refused command still reads its input, so the line stays in step.
    EXPECT_EQ(run({"(exec 'upload 1)", "QUJD", "#"}), "Error: -14 Wrong number of arguments: expected 0\n> ");
    // A plain command then answers normally, so no input line was left over to be taken as a
    // telegram.
    EXPECT_EQ(run({"(exec 'noop)"}), "()\n> ");
}

TEST_F(ProcessorTest, DownloadWritesLinesOf76) {
    // For a command without input, feed returns the whole response at once, so output and reply
    // can be checked separately.
    auto r = proc.feed("(exec 'download 100)");
    ASSERT_TRUE(r);
    // The expected output is base64_lines of the bytes 0 to 99 in order.
    EXPECT_EQ(r->output, base64_lines([] {
                  std::string s;
                  for (int i = 0; i < 100; ++i)
                      s += static_cast<char>(i);
                  return s;
              }()));
    // 100 bytes make 136 base64 characters, so the first break after exactly 76 characters puts
    // them on two lines.
    EXPECT_EQ(r->output.find('\n'), 76u);
    EXPECT_EQ(*r->reply, "100");
}

TEST_F(ProcessorTest, SleepAnswersLaterWithoutBlocking) {
    // The delay comes back in the response instead of the processor waiting, so the caller decides
    // when to send the reply.
    auto r = proc.feed("(exec 'sleep 250)");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->delay_ms, 250);
    EXPECT_EQ(*r->reply, "0");
}

TEST_F(ProcessorTest, UserLevelNeedsThePasswordOnlyToRaise) {
    // The session starts at user level 3; lower numbers carry more rights, as the service and
    // maintenance checks below show.
    EXPECT_EQ(run({"(param-ref 'ul)"}), "3\n> ");
    // A wrong password is not an error: the reply is the level still in force, 3.
    EXPECT_EQ(run({"(exec 'change-ul 1 \"wrong\")"}), "3\n> ");
    EXPECT_EQ(run({"(exec 'change-ul 1 \"secret-pw\")"}), "1\n> ");
    EXPECT_EQ(run({"(param-ref 'ul)"}), "1\n> ");
    // At level 1 the write and the command refused in the conversations above are allowed.
    EXPECT_EQ(run({"(param-set! 'secret 4)"}), "0\n> ");
    EXPECT_EQ(run({"(exec 'calibrate)"}), "0\n> ");
    EXPECT_EQ(run({"(exec 'change-ul 3 \"\")", "anything"}), "3\n> "); // lowering: any password
    // Back at level 3 the same write is denied again.
    EXPECT_EQ(run({"(param-set! 'secret 5)"}), "Error: -22 Access denied\n> ");
    // An empty password argument: the password comes on the next line.
    EXPECT_EQ(run({"(exec 'change-ul 2 \"\")", "secret-pw"}), "2\n> ");
    // Level 2 is enough to read the maintenance-level parameter.
    EXPECT_EQ(run({"(param-ref 'hidden)"}), "0\n> ");
    // Only 0 to 3 are levels, so 7 is refused even with the right password.
    EXPECT_EQ(run({"(exec 'change-ul 7 \"secret-pw\")"}), "Error: -1 User level out of range 0..3\n> ");
}

TEST(Unit, ControlWritesBypassReadOnlyAndKeepTheSetValue) {
    Unit unit(load_model_file(VU_TEST_MODEL));
    // set_literal writes past the read-only flag but still rejects a literal that does not parse.
    EXPECT_TRUE(unit.set_literal("fixed", "9").ok());
    EXPECT_EQ(unit.set_literal("fixed", "x").code, kErrValue);
    EXPECT_EQ(format_literal(*unit.get("fixed")), "9");
    Value v;
    // The control write changed the current value only; the set value read back is still 0.
    EXPECT_TRUE(unit.read_set_value("fixed", kNormal, v).ok());
    EXPECT_EQ(format_literal(v), "0");
    // Narrowing count to 0..10 makes a normal write of -4 come back clipped and store 0.
    EXPECT_TRUE(unit.set_limit("count", 0, 10).ok());
    EXPECT_EQ(unit.write("count", kNormal, "-4").code, kWarnClipped);
    EXPECT_EQ(format_literal(*unit.get("count")), "0");
    // A limit on the string parameter name is refused.
    EXPECT_FALSE(unit.set_limit("name", 0, 1).ok());
}

class Product : public ::testing::Test {
protected:
    // sim is declared after unit, so it is built with the already loaded model.
    Product() : unit(load_model_file(VU_PRODUCT_MODEL)), sim(unit, Identity{}) {
        // Every write through the unit reaches the simulation with the path and the values before
        // and after, which is how setpoints and switches take effect.
        unit.on_write = [this](const std::string& p, const Value& b, const Value& a) { sim.written(p, b, a); };
    }
    std::string get(const std::string& path) { return format_literal(*unit.get(path)); }
    // Time only advances here, in steps of 0.1 s; nothing runs between calls.
    void run_for(double seconds) {
        for (double t = 0; t < seconds; t += 0.1)
            sim.tick(0.1);
    }
    Unit unit;
    ProductSimulation sim;
};

TEST_F(Product, StartsWithItsInitialValues) {
    // applies reports whether the simulation fits the loaded model.
    EXPECT_TRUE(ProductSimulation::applies(unit.model()));
    EXPECT_EQ(get("serial-number"), "\"VU-0001\"");
    EXPECT_EQ(get("system-type"), "\"Sorvan smart\"");
    EXPECT_EQ(get("system-model"), "\"Pelgra 1560\"");
    EXPECT_EQ(get("fw-ver"), "\"2.4.1\"");
    EXPECT_EQ(get("laser:i-sp"), "1500");
    // Temperatures in tenths of a degree Celsius, as the unit reports them.
    EXPECT_EQ(get("tec1:temp-sp"), "250");
    EXPECT_EQ(get("tec2:temp-sp"), "300");
    EXPECT_EQ(get("tec1:temp"), "250");
    EXPECT_NEAR(unit.get("info:board_a_temp")->i, 300, 8); // 30.0 degrees Celsius and a little noise
    EXPECT_EQ(get("poti-pos"), "500");
    EXPECT_EQ(get("tec1:en"), "#t");
    EXPECT_EQ(get("laser:en"), "#f");
    EXPECT_EQ(get("uptime"), "\"0\"");
    // Out-of-range setpoints are clipped: 100 for tec1 stores its lower limit 150, 451 for tec2
    // stores 450, and 305 lies inside, so it answers 0.
    EXPECT_EQ(unit.write("laser:i-sp", kNormal, "3500").code, kWarnClipped);
    EXPECT_EQ(unit.write("tec1:temp-sp", kNormal, "100").code, kWarnClipped);
    EXPECT_EQ(get("tec1:temp-sp"), "150");
    EXPECT_EQ(unit.write("tec2:temp-sp", kNormal, "451").code, kWarnClipped);
    EXPECT_EQ(get("tec2:temp-sp"), "450");
    EXPECT_EQ(unit.write("tec2:temp-sp", kNormal, "305").code, 0);
    // operating-mode has limits too, and 3 lies outside them.
    EXPECT_EQ(unit.write("operating-mode", kNormal, "3").code, kWarnClipped);
}

TEST_F(Product, EmissionRampsTheCurrentAndCounts) {
    // Switching emission on acts at the write itself: the hardware signal and the cycle counter
    // change before any tick.
    ASSERT_EQ(unit.write("laser:en", kNormal, "#t").code, 0);
    EXPECT_EQ(get("laser:hw-laser-on"), "#t");
    EXPECT_EQ(get("laseron:cycles"), "\"1\"");
    sim.tick(0.1);
    // After one tick the actual current has started but not reached the 1500 setpoint, so it ramps
    // rather than jumps.
    int first = unit.get("laser:i-act")->i;
    EXPECT_GT(first, 0);
    EXPECT_LT(first, 1500);
    run_for(2.0);
    EXPECT_EQ(get("laser:i-act"), "1500");
    EXPECT_EQ(get("laser:i"), "1500");
    EXPECT_GT(unit.get("laser:pd-i")->i, 0);
    // Operating time and uptime are strings of whole seconds.
    EXPECT_EQ(get("laseron:time"), "\"2\"");
    EXPECT_EQ(get("uptime"), "\"2\"");
    // i-set takes over when use-i-set is on.
    unit.write("laser:i-set", kNormal, "800");
    unit.write("laser:use-i-set", kNormal, "#t");
    run_for(1.0);
    EXPECT_EQ(get("laser:i-act"), "800");
    // Switching off brings the current and the photodiode reading back to 0 within a second.
    unit.write("laser:en", kNormal, "#f");
    run_for(1.0);
    EXPECT_EQ(get("laser:i-act"), "0");
    EXPECT_EQ(get("laser:pd-i"), "0");
    // Each switch-on counts one more cycle.
    unit.write("laser:en", kNormal, "#t");
    EXPECT_EQ(get("laseron:cycles"), "\"2\"");
}

TEST_F(Product, TemperaturesSettleAndStatusShowsATec1Error) {
    run_for(4.0);
    // After 4 s tec2 is within 3 tenths of its 300 setpoint and draws current.
    EXPECT_NEAR(unit.get("tec2:temp")->i, 300, 3);
    EXPECT_GT(unit.get("tec2:i")->i, 0);
    EXPECT_EQ(get("status"), "0");
    unit.write("tec1:temp-sp", kNormal, "260"); // 1.0 K off: no error
    sim.tick(0.1);
    EXPECT_EQ(unit.get("status")->i & 4, 0);
    // A setpoint 20.0 K away from the temperature sets bit 4 of status on the next tick; once the
    // temperature has followed, the bit clears again.
    unit.write("tec1:temp-sp", kNormal, "450");
    sim.tick(0.1);
    EXPECT_EQ(unit.get("status")->i & 4, 4);
    run_for(4.0);
    EXPECT_EQ(get("status"), "0");
    // With tec1 disabled its temperature settles near 250 and its current is 0.
    unit.write("tec1:en", kNormal, "#f");
    run_for(4.0);
    EXPECT_NEAR(unit.get("tec1:temp")->i, 250, 3);
    EXPECT_EQ(get("tec1:i"), "0");
    // The status was 0, so 0x21 reads back as decimal 33.
    sim.set_status_bits(0x21);
    EXPECT_EQ(get("status"), "33");
    EXPECT_NEAR(unit.get("info:board_a_temp")->i, 300, 10);
    EXPECT_NEAR(unit.get("info:board_b_temp")->i, 31, 1); // whole degrees
}

// A shipped unit keeps its serial number; writing it back is the product's
// test whether the unit is unlocked, so the refusal must come as an error.
TEST_F(Product, ShippedUnitRefusesTheSerialNumberAndAnUnlockedOneTakesIt) {
    // A new simulation starts locked.
    EXPECT_FALSE(sim.unlocked());
    Processor proc(unit, "velic");
    auto reply = [&](const char* t) { return *proc.feed(t)->reply; };
    // While locked, both the unchanged serial and a new one are refused through the processor, so
    // even rewriting the same value reveals the lock.
    EXPECT_EQ(reply("(param-set! 'serial-number \"VU-0001\")"), "Error: -22 Access denied");
    EXPECT_EQ(reply("(param-set! 'serial-number \"VU-9999\")"), "Error: -22 Access denied");
    EXPECT_EQ(reply("(param-ref 'serial-number)"), "\"VU-0001\"");
    EXPECT_EQ(unit.write("serial-number", kInternal, "\"VU-0002\"").code, 0) << "the factory's level writes it";
    EXPECT_EQ(reply("(param-set! 'system-model \"Pelgra 1560 VAR\")"), "0") << "other parameters as before";

    sim.set_unlocked(true);
    // After unlocking, the same kind of telegram is accepted and the value reads back.
    EXPECT_EQ(reply("(param-set! 'serial-number \"VU-0003\")"), "0");
    EXPECT_EQ(reply("(param-ref 'serial-number)"), "\"VU-0003\"");
}

// The micro-mover moves only while the laser is off: both ways of moving it
// are refused while emitting (also by the hardware signal), and work again after.
TEST_F(Product, MicroMoverRefusesToMoveWhileEmitting) {
    Processor proc(unit, "velic");
    auto reply = [&](const char* t) { return *proc.feed(t)->reply; };
    const std::string refused = "Error: -18 Micro-mover cannot move while the laser is on";
    // With the laser off the position can be set.
    EXPECT_EQ(reply("(param-set! 'stepper:pos 10)"), "0");
    for (const char* on : {"laser:en", "laser:hw-laser-on"}) {
        // set_literal sets the signal directly, so each of the two signals alone is enough to
        // block movement.
        ASSERT_TRUE(unit.set_literal(on, "#t").ok());
        EXPECT_EQ(reply("(param-set! 'stepper:pos 20)"), refused) << on;
        EXPECT_EQ(reply("(exec 'stepper:step)"), refused) << on;
        EXPECT_EQ(get("stepper:pos"), "10") << on;
        EXPECT_EQ(reply("(param-ref 'stepper:pos)"), "10") << "reading is no move";
        EXPECT_EQ(reply("(exec 'counter-pos 3)"), "121") << "nor are the counters";
        EXPECT_EQ(reply("(param-set! 'laser:i-sp 1000)"), "0") << "other parameters as before";
        // The signal is cleared before the next one is tried, so each pass tests only one of them.
        ASSERT_TRUE(unit.set_literal(on, "#f").ok());
    }
    // Stepping works again once emission ends and moves the position from 10 to 11.
    EXPECT_EQ(reply("(exec 'stepper:step)"), "11");
    EXPECT_EQ(reply("(param-set! 'stepper:pos 52)"), "0");
    sim.set_unlocked(true);
    // Unlocking lifts the serial-number lock but not this one.
    ASSERT_EQ(unit.write("laser:en", kNormal, "#t").code, 0);
    EXPECT_EQ(reply("(exec 'stepper:step)"), refused) << "an unlocked unit refuses it too";
}

TEST_F(Product, PauseFreezesTheSimulation) {
    unit.write("laser:en", kNormal, "#t");
    // While paused, ticks change nothing: the current stays 0 and uptime stays "0" although
    // emission is on.
    sim.set_paused(true);
    run_for(1.0);
    EXPECT_EQ(get("laser:i-act"), "0");
    EXPECT_EQ(get("uptime"), "\"0\"");
    sim.set_paused(false);
    // One tick after resuming, the ramp starts.
    sim.tick(0.1);
    EXPECT_GT(unit.get("laser:i-act")->i, 0);
}

TEST_F(Product, StepperAndCounterCommands) {
    Processor proc(unit, "velic");
    auto reply = [&](const char* t) { return *proc.feed(t)->reply; };
    // Each step raises the position by one and replies with the new position.
    EXPECT_EQ(reply("(exec 'stepper:step)"), "1");
    EXPECT_EQ(reply("(exec 'stepper:step)"), "2");
    EXPECT_EQ(get("stepper:pos"), "2");
    // Counter 3 is set to 77 and read back by counter-pos.
    EXPECT_EQ(reply("(exec 'stepper:set-counter-pos 3 77)"), "0");
    EXPECT_EQ(reply("(exec 'counter-pos 3)"), "77");
    EXPECT_EQ(reply("(exec 'laser:save-i-set)"), "0");
    EXPECT_EQ(reply("(exec 'reset-eeprom)"), "0");
    // force-scan writes progress lines as output before its empty reply.
    auto scan = proc.feed("(exec 'force-scan)");
    EXPECT_NE(scan->output.find("scan 100%\n"), std::string::npos);
    EXPECT_EQ(*scan->reply, "()");
    // Without "ul" in the model every client works at the normal level.
    EXPECT_EQ(reply("(param-ref 'ul)"), "Error: -3 No such parameter");
}

} // namespace
