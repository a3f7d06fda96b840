/*
 * Holds conversations with a unit loaded from the `VU_SCRIPT_MODEL` file, fed through a Processor
 * and checked reply by reply. Each parameter row is a sequence of telegrams that runs on one fresh
 * fixture. A store therefore carries over to the later reads of its own row but never into another
 * row. The rows cover the script text round trip, the running flag, binary macro literals, the
 * script size limit and error replies.
 */
#include "script.h"

#include "name_printer.h"

#include <gtest/gtest.h>

using namespace vu;

namespace {

struct Exchange {
    std::string telegram;
    std::string reply;
};

// Names the run after the row's first telegram; at(0) throws on an empty row.
void PrintTo(const std::vector<Exchange>& rows, std::ostream* os) { print_row_name(rows.at(0).telegram, os); }

class Scripts : public ::testing::TestWithParam<std::vector<Exchange>> {
protected:
    // unit is declared before proc, so it is constructed first and is ready when the Processor is
    // built over it.
    Scripts() : unit(load_model_file(VU_SCRIPT_MODEL)), proc(unit, "velic") {}

    Unit unit;
    Processor proc;
};

// Each row is a conversation with the script unit: telegrams in order, with the reply line of each.
TEST_P(Scripts, ReplyExactly) {
    for (const auto& e : GetParam()) {
        auto r = proc.feed(e.telegram);
        // A telegram that yields no reply line ends the row, since later steps depend on the
        // earlier ones.
        ASSERT_TRUE(r && r->reply) << e.telegram;
        EXPECT_EQ(*r->reply, e.reply) << e.telegram;
    }
}

// Exactly kMaxScriptBytes characters, the longest script accepted; the row below adds one byte to
// pass the limit.
const std::string kLongest(kMaxScriptBytes, 'x');

// Escapes stored with script:store come back in the same escaped form, hex in upper case. The
// macro rows show binary taking an & base64 literal, while a quoted "x" fails as invalid base64.
INSTANTIATE_TEST_SUITE_P(
    Conversations, Scripts,
    ::testing::Values(
        std::vector<Exchange>{{"(exec 'script:read)", "\"\""},
                              {"(exec 'script:store \"a\\n\\xE9 \\\"b\\\"\")", "0"},
                              {"(exec 'script:read)", "\"a\\n\\xE9 \\\"b\\\"\""},
                              {"(param-ref 'script:text)", "\"a\\n\\xE9 \\\"b\\\"\""}},
        std::vector<Exchange>{{"(exec 'script:start)", "0"},
                              {"(param-ref 'script:running)", "#t"},
                              {"(exec 'script:stop)", "0"},
                              {"(param-ref 'script:running)", "#f"}},
        std::vector<Exchange>{{"(exec 'macro:store &AAH/)", "0"},
                              {"(exec 'macro:read)", "&AAH/"},
                              {"(exec 'macro:store \"x\")", "Error: -1 Invalid argument 'text': invalid base64 in binary literal"}},
        // The script memory holds 4096 bytes; a longer script is refused and the old one stays.
        std::vector<Exchange>{{"(param-ref 'script:running)", "#f"},
                              {"(exec 'script:store \"" + kLongest + "\")", "0"},
                              {"(exec 'script:store \"" + kLongest + "y\")",
                               "Error: -1 Script too long (at most 4096 bytes)"},
                              {"(param-ref 'script:text)", "\"" + kLongest + "\""}},
        std::vector<Exchange>{{"(exec 'script:store)", "Error: -14 Wrong number of arguments: expected 1"},
                              {"(exec 'fail)", "Error: -42 Command failed on purpose"}}));

} // namespace
