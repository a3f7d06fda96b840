// Model building, the object tree and the product's model description.
#include "velic.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#ifndef PRODUCT_MODEL
#error PRODUCT_MODEL must name the product model description
#endif

namespace {

// Tests the model-building API. Each fixture test makes a system, builds an XML model into it from
// a string or a file, then checks the return code, the log records, and the object tree through
// path lookup, type and level queries, and child walks. SetUp routes log records into g_log, which
// tests clear before each case and then search by level and by whole or partial text. TearDown
// deletes the system and restores the saved callback and level, so each SetUp must be matched by a
// TearDown. The last test skips the fixture and makes and deletes systems from four threads
// against the shared list of systems.
std::vector<std::pair<int, std::string>> g_log;
// Keeps only the level and the message text of each record; the request and object arguments are
// ignored.
void capture(int level, d_req*, d_object*, const char* message) { g_log.emplace_back(level, message); }

class Model : public ::testing::Test {
protected:
    // Clears records from the previous test first, then saves the old callback and level so
    // TearDown can put them back; level 0 lets the level-2 and level-3 records the tests look for
    // reach capture.
    void SetUp() override {
        g_log.clear();
        prev_ = d_set_log_callback(capture);
        level_ = d_set_log_level(0);
        sys = d_system_new();
    }
    // Undoes SetUp in reverse: the system goes first, then the log settings, and the delete must
    // report 0 for every test.
    void TearDown() override {
        EXPECT_EQ(d_system_delete(sys), 0);
        d_set_log_callback(prev_);
        d_set_log_level(level_);
    }
    // Returns the library's code unchanged: 0 on success and -2 for a model the tests treat as
    // invalid.
    int build(const std::string& xml) { return d_build_model_from_str(sys, xml.c_str()); }
    // The system doubles as the root object, so a path is resolved from the top; the empty path
    // returns the root itself.
    d_object* find(const char* path) { return d_find_object(reinterpret_cast<d_object*>(sys), path); }
    // Gives the colon-joined path, cut to 255 characters; the null last argument means the owning
    // system is not asked for.
    std::string name_of(d_object* o) {
        char buf[256];
        d_object_name(o, buf, sizeof buf, nullptr);
        return buf;
    }
    // Needs both the level and the whole text to match; a partial text never counts.
    bool logged(int level, const std::string& text) {
        for (auto& r : g_log)
            if (r.first == level && r.second == text) return true;
        return false;
    }

    d_system* sys = nullptr;

private:
    d_log_callback prev_ = nullptr;
    int level_ = 2;
};

} // namespace

// Both <system> and <device> are accepted as the top element, and any other name is refused with
// -2.
TEST_F(Model, TopElementSystemOrDevice) {
    EXPECT_EQ(build("<system name='s'><module><param name='p' type='integer'/></module></system>"), 0);
    EXPECT_NE(find("p"), nullptr);
    EXPECT_EQ(build("<device name='d'><module><param name='q' type='integer'/></module></device>"), 0);
    EXPECT_NE(find("q"), nullptr);
    EXPECT_EQ(find("p"), nullptr); // a build replaces the tree
    EXPECT_EQ(build("<other name='x'/>"), -2);
}

// Each malformed model must give -2 and at least one log record rather than throw. An unreadable
// file gives -17, and an object that is not a system gives -1.
TEST_F(Model, BrokenDocumentsGiveCodesNotExceptions) {
    struct {
        const char* xml;
        int code;
    } cases[] = {
        {"<system name='s'><module>", -2},                             // malformed XML
        {"", -2},                                                      // empty document
        {"<system><module/></system>", -2},                            // system without name
        {"<system name='s'><module><param type='integer'/></module></system>", -2}, // param without name
        {"<system name='s'><module><param name='p'/></module></system>", -2},       // param without type
        {"<system name='s'><xtypedef/></system>", -2},                 // type without name
        {"<system name='s'><module><cmd name='c'><ret type='nope'/></cmd></module></system>", -2},
    };
    for (auto& c : cases) {
        g_log.clear();
        EXPECT_EQ(build(c.xml), c.code) << c.xml;
        EXPECT_FALSE(g_log.empty()) << "no log record for " << c.xml;
    }
    EXPECT_EQ(d_build_model_from_file(sys, "/nonexistent/model.xml"), -17);
    ASSERT_EQ(build("<system name='s'><module><param name='p' type='integer'/></module></system>"), 0);
    // A parameter object cast to a system pointer is refused with -1 instead of being built into.
    EXPECT_EQ(d_build_model_from_str(reinterpret_cast<d_system*>(find("p")), "<system name='x'/>"), -1);
}

// Types must be declared before they are used: 'later' is declared after p, so p cannot resolve it
// and the whole build fails.
TEST_F(Model, UndeclaredTypesAreModelErrors) {
    EXPECT_EQ(build("<system name='s'><module><param name='p' type='later'/></module>"
                    "<xtypedef name='later'><param name='a' type='integer'/></xtypedef></system>"),
              -2);
    EXPECT_TRUE(logged(3, "Parameter 'p' has no previous declared type 'later'"));
    EXPECT_EQ(find("p"), nullptr); // a failed build leaves an empty tree, not the part built so far
    EXPECT_EQ(d_first_child(reinterpret_cast<d_object*>(sys)), nullptr);

    // Inside a type the messages name the enclosing type, and for an argument the pair
    // 'type:command', here 't:c'.
    EXPECT_EQ(build("<system name='s'><xtypedef name='t'><param name='m' type='nope'/>"
                    "<cmd name='c'><ret type='nada'/><arg name='x' type='zilch'/></cmd></xtypedef></system>"),
              -2);
    EXPECT_TRUE(logged(3, "Parameter 'm' of type 't' has no previous declared type 'nope'"));
    EXPECT_TRUE(logged(3, "Command 'c' of type 't' has no previous declared type 'nada'"));
    EXPECT_TRUE(logged(3, "Argument 'x' of command 't:c' has no previous declared type 'zilch'"));

    // Outside a type, a command's missing return type is reported with the words 'return type'.
    EXPECT_EQ(build("<system name='s'><module><cmd name='c'><ret type='nada'/></cmd></module></system>"), -2);
    EXPECT_TRUE(logged(3, "Command 'c' has no previous declared return type 'nada'"));
}

// 'Integer' resolves to the native integer type, so type names are matched without regard to case.
TEST_F(Model, TypeLookupIgnoresCaseAndStaysInItsSystem) {
    EXPECT_EQ(build("<system name='s'><module><param name='p' type='Integer'/></module></system>"), 0);
    EXPECT_EQ(d_param_type(find("p")), D_INT);
    // a subsystem sees only its own types
    EXPECT_EQ(build("<system name='s'><xtypedef name='t'><param name='a' type='integer'/></xtypedef>"
                    "<subsystem name='sub'><module><param name='p' type='t'/></module></subsystem></system>"),
              -2);
    // a declared type reusing a native name is never found
    EXPECT_EQ(build("<system name='s'><xtypedef name='integer'><param name='a' type='real'/></xtypedef>"
                    "<module><param name='p' type='integer'/></module></system>"),
              0);
    // A native name takes priority, so p stays an integer rather than the declared compound
    // 'integer'.
    EXPECT_EQ(d_param_type(find("p")), D_INT);
}

// A compound parameter expands into one child per member, and each child's levels combine its own
// with the parent's. Traced: a, which has its own readlevel, reads at 1, while b, which has none,
// takes p's and reads at 2.
TEST_F(Model, CompoundExpansionTakesTheStricterLevels) {
    ASSERT_EQ(build(R"(<system name='s'>
        <xtypedef name='t'>
          <param name='a' type='integer' readlevel='service'/>
          <param name='b' type='real' writelevel='internal'/>
          <cmd name='go' execlevel='maintenance'><ret type='integer'/><arg name='n' type='integer'/>
             <arg name='s' type='string'/></cmd>
        </xtypedef>
        <xtypedef name='rec' is_atomic='true'><param name='x' type='integer'/></xtypedef>
        <module>
          <param name='p' type='t' readlevel='maintenance'/>
          <param name='ro' type='t' mode='ReadOnly'/>
          <param name='r' type='rec'/>
        </module></system>)"),
              0);
    d_object* a = find("p:a");
    d_object* b = find("p:b");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(d_param_read_level(a), 1);
    EXPECT_EQ(d_param_read_level(b), 2);
    EXPECT_EQ(d_param_write_level(b), 0);
    EXPECT_EQ(d_param_type(find("p")), D_COMPOUND);
    d_object* go = find("p:go");
    EXPECT_EQ(d_object_type(go), D_COMMAND);
    EXPECT_EQ(d_cmd_exec_level(go), 2);
    // Zero-filled so the test can show that entries past the requested count are left untouched.
    int types[4] = {};
    const char* names[4] = {};
    // The count returned is the command's full argument count, 2, even though only one slot was
    // asked for.
    EXPECT_EQ(d_command_args_types(go, types, 1), 2);
    EXPECT_EQ(types[0], D_INT);
    EXPECT_EQ(types[1], 0); // only the first n entries are written
    EXPECT_EQ(d_command_args_names(go, names, 4), 2);
    EXPECT_STREQ(names[1], "s");
    // read-only: members and commands lose write and execution rights
    EXPECT_EQ(d_param_write_level(find("ro")), -1);
    EXPECT_EQ(d_param_write_level(find("ro:a")), -1);
    EXPECT_EQ(d_cmd_exec_level(find("ro:go")), -1);
    // atomic parameters stay one object
    EXPECT_EQ(d_param_type(find("r")), D_ATOMIC);
    EXPECT_EQ(d_first_child(find("r")), nullptr);
}

// Unknown input or output texts only warn at level 2, and the build still succeeds.
TEST_F(Model, CommandIoKindsAndUnknownTexts) {
    ASSERT_EQ(build(R"(<system name='s'><module>
        <cmd name='up' input='BASE64' output='text'/>
        <cmd name='odd' input='morse' output='smoke'><arg name='x' type='nothing'/></cmd>
        </module></system>)"),
              0);
    EXPECT_TRUE(logged(2, "Command 'odd' has unknown input type 'morse'"));
    EXPECT_TRUE(logged(2, "Command 'odd' has unknown output type 'smoke'"));
    // A command without a <ret> element reports D_VOID.
    EXPECT_EQ(d_command_return_type(find("up")), D_VOID);
    int type = 0;
    // An undeclared argument type in a module command does not fail the build; it shows up as -1
    // in the type list.
    EXPECT_EQ(d_command_args_types(find("odd"), &type, 1), 1);
    EXPECT_EQ(type, -1); // undeclared argument type
}

TEST_F(Model, PathsNamesAndTreeWalk) {
    ASSERT_EQ(build(R"(<system name='root'>
        <xtypedef name='t'><param name='b' type='integer'/></xtypedef>
        <module><param name='a' type='t'/><param name='twelve-chars' type='string'/></module>
        <subsystem name='sub'><module><param name='x' type='boolean'/></module></subsystem>
        </system>)"),
              0);
    // Path lookup is case-sensitive ('A:b' fails), unlike type lookup. A trailing colon is
    // tolerated, and lookups can start from any object.
    d_object* root = reinterpret_cast<d_object*>(sys);
    d_object* b = find("a:b");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(find("A:b"), nullptr);
    EXPECT_EQ(find(""), root);
    EXPECT_EQ(find("a:"), find("a"));
    EXPECT_EQ(d_find_object(find("a"), "b"), b);
    // Every other object is named by its path without the system name, with any subsystem prefix
    // included, as in 'sub:x'.
    EXPECT_EQ(name_of(root), "root"); // the root alone is named by its own name
    EXPECT_EQ(name_of(find("a")), "a");
    EXPECT_EQ(name_of(b), "a:b");
    EXPECT_EQ(name_of(find("sub:x")), "sub:x");
    EXPECT_EQ(d_object_type(find("sub")), D_SUBSYSTEM);
    EXPECT_EQ(d_object_type(root), D_SYSTEM);
    EXPECT_EQ(d_parent(b), find("a"));
    EXPECT_EQ(d_parent(root), nullptr);

    // Five bytes hold four characters and the terminator. The full length, 12, is still returned,
    // so a caller can size a second buffer.
    char small[5];
    d_system* owner = nullptr;
    EXPECT_EQ(d_object_name(find("twelve-chars"), small, sizeof small, &owner), 12);
    EXPECT_STREQ(small, "twel");
    EXPECT_EQ(owner, sys);

    // Children come back in document order. Modules make no objects, so their parameters sit
    // directly under the root, before the later subsystem.
    std::vector<std::string> top;
    for (d_object* c = d_first_child(root); c; c = d_next_child(c)) top.push_back(name_of(c));
    EXPECT_EQ(top, (std::vector<std::string>{"a", "twelve-chars", "sub"}));

    // The user-data pointer is stored and returned as given; any address serves as the tag.
    void* tag = &top;
    d_object_set_user_data(b, tag);
    EXPECT_EQ(d_object_user_data(b), tag);
}

// A null parent walks the process-wide list of systems, to which a new system is appended at the
// end.
TEST_F(Model, RootListOrderAndDeletion) {
    d_system* second = d_system_new();
    d_object* first = d_first_child(nullptr);
    ASSERT_NE(first, nullptr);
    d_object* last = first;
    while (d_next_child(last)) last = d_next_child(last);
    EXPECT_EQ(last, reinterpret_cast<d_object*>(second));
    EXPECT_EQ(d_system_delete(second), 0);
    // Deleting the same system twice, or deleting null, gives -8.
    EXPECT_EQ(d_system_delete(second), -8);
    EXPECT_EQ(d_system_delete(nullptr), -8);
}

// Calls on an object of the wrong class answer -1, an empty string or 0 instead of failing hard.
TEST_F(Model, WrongClassesAnswerWithoutCrashing) {
    ASSERT_EQ(build("<system name='s'><module><param name='p' type='integer'/><cmd name='c'/></module></system>"),
              0);
    d_object* p = find("p");
    d_object* c = find("c");
    EXPECT_EQ(d_param_read_level(c), -1);
    EXPECT_EQ(d_cmd_exec_level(p), -1);
    EXPECT_EQ(d_command_args_types(p, nullptr, 0), -1);
    EXPECT_STREQ(d_system_serial_number(reinterpret_cast<d_system*>(p)), "");
    EXPECT_EQ(d_system_features(reinterpret_cast<d_system*>(p)), -1);
    // A freshly built system that is not connected also reports -1 features, an empty address and
    // port 0.
    EXPECT_EQ(d_system_features(sys), -1);
    EXPECT_STREQ(d_system_ip_addr(sys), "");
    EXPECT_EQ(d_system_cmd_port(sys), 0);
    EXPECT_EQ(d_object_type(nullptr), -1);
}

// The shipped product model must load with no log record at all; each table row checks an object's
// class, its kind and its write or execution level.
TEST_F(Model, ProductModelDescription) {
    ASSERT_EQ(d_build_model_from_file(sys, PRODUCT_MODEL), 0);
    EXPECT_TRUE(g_log.empty()) << g_log.front().second;
    struct expectation {
        const char* path;
        int object;
        int kind;
        int write; // write level, or execution level for commands
    } objects[] = {
        {"laser", D_PARAM, D_COMPOUND, 3},        {"laser:en", D_PARAM, D_BOOL, 3},
        {"laser:i-act", D_PARAM, D_INT, -1},      {"laser:save-i-set", D_COMMAND, D_INT, 3},
        {"hw-input-dis", D_PARAM, D_BOOL, 3},     {"poti-pos", D_PARAM, D_INT, 3},
        {"force-scan", D_COMMAND, D_VOID, 3},     {"tec1:temp-sp", D_PARAM, D_INT, 3},
        {"tec2:temp", D_PARAM, D_INT, -1},        {"stepper:pos", D_PARAM, D_INT, 3},
        {"stepper:set-counter-pos", D_COMMAND, D_INT, 3},
        {"powercontrol:en", D_PARAM, D_BOOL, 3},  {"uptime", D_PARAM, D_STRING, -1},
        {"laseron:cycles", D_PARAM, D_STRING, -1}, {"counter-pos", D_COMMAND, D_INT, 3},
        {"serial-number", D_PARAM, D_STRING, 3},  {"status", D_PARAM, D_INT, -1},
        {"info:err_sum", D_PARAM, D_INT, -1},     {"info:board_b_temp", D_PARAM, D_INT, -1},
        {"reset-eeprom", D_COMMAND, D_INT, 3},    {"operating-mode", D_PARAM, D_INT, 3},
    };
    for (auto& e : objects) {
        d_object* o = find(e.path);
        ASSERT_NE(o, nullptr) << e.path;
        EXPECT_EQ(d_object_type(o), e.object) << e.path;
        if (e.object == D_PARAM) {
            EXPECT_EQ(d_param_type(o), e.kind) << e.path;
            // Every parameter in the table reads at level 3, while writable ones and read-only
            // ones (-1) differ only in the write level.
            EXPECT_EQ(d_param_read_level(o), 3) << e.path;
            EXPECT_EQ(d_param_write_level(o), e.write) << e.path;
        } else {
            EXPECT_EQ(d_command_return_type(o), e.kind) << e.path;
            EXPECT_EQ(d_cmd_exec_level(o), e.write) << e.path;
        }
    }
    // 'counter-pos' takes a single integer argument; 'stepper:set-counter-pos' takes two.
    int types[2];
    EXPECT_EQ(d_command_args_types(find("counter-pos"), types, 2), 1);
    EXPECT_EQ(types[0], D_INT);
    EXPECT_EQ(d_command_args_types(find("stepper:set-counter-pos"), types, 2), 2);
    EXPECT_EQ(find("Laser"), nullptr); // modules are not objects
}

// In the connection-test model, 'serial-number' exists both at the top and inside the 'general'
// compound, with the same write level.
TEST_F(Model, ConnectionTestModelDescription) {
    ASSERT_EQ(d_build_model_from_file(sys, CONNECTION_TEST_MODEL), 0);
    EXPECT_EQ(d_param_write_level(find("serial-number")), 0);
    EXPECT_EQ(d_param_write_level(find("general:serial-number")), 0);
    EXPECT_EQ(d_param_write_level(find("general:system-model")), -1);
    EXPECT_EQ(d_param_type(find("general")), D_COMPOUND);
}

// Each case is wrapped in a system element; the build must fail and some level-3 record must start
// with the expected text.
TEST_F(Model, NamesThatCannotTravelAreRefused) {
    // A name reaches the unit inside a telegram; one that could end or split
    // the telegram is a model error naming the object.
    struct {
        const char* body;
        const char* logged; // the start of the error record
    } cases[] = {
        {"<module><param name='a)b' type='integer'/></module>", "Model error: parameter 'a)b'"},
        {"<module><param name='a(b' type='integer'/></module>", "Model error: parameter 'a(b'"},
        {"<module><param name='a b' type='integer'/></module>", "Model error: parameter 'a b'"},
        {"<module><param name='a&quot;b' type='integer'/></module>", "Model error: parameter 'a\"b'"},
        {"<module><param name=\"a'b\" type='integer'/></module>", "Model error: parameter 'a'b'"},
        {"<module><param name='a&#10;b' type='integer'/></module>", "Model error: parameter 'a\nb'"},
        {"<module><param name='a:b' type='integer'/></module>", "Model error: parameter 'a:b'"},
        {"<module><param name='' type='integer'/></module>", "Model error: parameter ''"},
        {"<module><cmd name='go now'/></module>", "Model error: command 'go now'"},
        {"<subsystem name='sub)'><module/></subsystem>", "Model error: subsystem 'sub)'"},
        {"<xtypedef name='t'><param name='x y' type='integer'/></xtypedef>"
         "<module><param name='p' type='t'/></module>",
         "Model error: parameter 'p:x y'"},
        {"<xtypedef name='t'><cmd name='c)'/></xtypedef><module><param name='p' type='t'/></module>",
         "Model error: command 'p:c)'"},
    };
    for (auto& c : cases) {
        g_log.clear();
        EXPECT_EQ(build(std::string("<system name='s'>") + c.body + "</system>"), -2) << c.body;
        bool found = false;
        for (auto& r : g_log)
            found = found || (r.first == 3 && r.second.rfind(c.logged, 0) == 0);
        EXPECT_TRUE(found) << c.body;
    }
    // module names never travel: blanks are fine there, and so is the system's own name
    EXPECT_EQ(build("<system name='My Unit'><module name='Device Information'>"
                    "<param name='fw-ver' type='string'/></module></system>"),
              0);
    // The name of a module in the top-level system is not checked, so the parameter inside is
    // built normally.
    EXPECT_NE(find("fw-ver"), nullptr);
}

// Each body follows a valid parameter 'first'. Its absence afterwards proves that a failed build
// discards everything already built.
TEST_F(Model, TwoObjectsOfOnePathAreRefused) {
    // Requests name objects by path: the second object could never be reached.
    struct {
        const char* body;
        const char* logged;
    } cases[] = {
        {"<module><param name='a' type='integer'/></module><module><param name='a' type='real'/></module>",
         "Model error: parameter 'a' has the path of an object declared before it"},
        {"<module><param name='a' type='integer'/><cmd name='a'/></module>",
         "Model error: command 'a' has the path of an object declared before it"},
        {"<subsystem name='s1'><module/></subsystem><module><param name='s1' type='integer'/></module>",
         "Model error: parameter 's1' has the path of an object declared before it"},
        {"<xtypedef name='t'><param name='m' type='integer'/><cmd name='m'/></xtypedef>"
         "<module><param name='p' type='t'/></module>",
         "Model error: command 'p:m' has the path of an object declared before it"},
    };
    for (auto& c : cases) {
        g_log.clear();
        EXPECT_EQ(build(std::string("<system name='s'><module><param name='first' type='integer'/></module>") +
                        c.body + "</system>"),
                  -2)
            << c.body;
        EXPECT_TRUE(logged(3, c.logged)) << c.body;
        // no partial tree: not even the objects before the fault
        EXPECT_EQ(find("first"), nullptr) << c.body;
        EXPECT_EQ(d_first_child(reinterpret_cast<d_object*>(sys)), nullptr) << c.body;
    }
}

// Only regular files up to 4194304 bytes are read. The padded file has 81920 comments of 56
// characters each, about 4.59 million bytes, so it is over the limit.
TEST_F(Model, ModelFilesAreRegularFilesOfAModelsSize) {
    char dir_template[] = "/tmp/velic-model-XXXXXX";
    // mkdtemp fills in the X characters in place, so dir_template holds the real directory name
    // afterwards.
    ASSERT_NE(mkdtemp(dir_template), nullptr);
    std::string dir = dir_template;
    std::string fifo = dir + "/fifo", big = dir + "/big.xml", good = dir + "/good.xml";
    // The FIFO has no writer, so a reader that simply opened it would wait indefinitely; the test
    // expects it to be refused first.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    {
        std::ofstream out(big);
        out << "<system name='s'><module>";
        for (int i = 0; i < 5 * 1024 * 1024 / 64; ++i) out << "<!-- padding padding padding padding padding padding -->";
        out << "</module></system>";
    }
    {
        std::ofstream out(good);
        out << "<system name='s'><module><param name='p' type='integer'/></module></system>";
    }
    struct {
        std::string path;
        int rc;
        const char* logged;
    } cases[] = {
        {"/dev/zero", -17, "Model file '/dev/zero' is not a regular file"},
        {fifo, -17, "is not a regular file"},            // opening it would block for ever
        {dir, -17, "is not a regular file"},
        {big, -17, "is larger than 4194304 bytes"},
        {dir + "/missing.xml", -17, "Cannot open model file"},
        {good, 0, nullptr},
    };
    for (auto& c : cases) {
        g_log.clear();
        EXPECT_EQ(d_build_model_from_file(sys, c.path.c_str()), c.rc) << c.path;
        if (!c.logged) continue;
        bool found = false;
        // A substring search is used because most expected texts omit the path that the message
        // embeds.
        for (auto& r : g_log) found = found || (r.first == 3 && r.second.find(c.logged) != std::string::npos);
        EXPECT_TRUE(found) << c.path;
    }
    // Only the final good file built successfully, so its p must be in the tree.
    EXPECT_NE(find("p"), nullptr);
    // remove_all takes the FIFO and both files with the directory.
    std::filesystem::remove_all(dir);
}

// Every export may be called from any thread: the process-wide list of
// systems is shared by all of them.
TEST(ModelThreads, SystemsMadeAndDeletedFromSeveralThreads) {
    // Atomic counters because all four workers increment them at once.
    std::atomic<int> failed_deletes{0}, made{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 3000; ++i) {
                d_system* s = d_system_new();
                // A failed creation is skipped, so made counts successes and the check below
                // requires all 12000 to succeed.
                if (!s) continue;
                ++made;
                // Reading the list while others change it. Only this thread's
                // own system is passed back in: another thread's may be gone
                // by then, and a deleted system must not be used at all.
                (void)d_first_child(nullptr);
                (void)d_next_child(reinterpret_cast<d_object*>(s));
                // Each worker deletes only its own system, and every delete must return 0 despite
                // the concurrent changes to the list.
                if (d_system_delete(s) != 0) ++failed_deletes;
            }
        });
    // All workers are joined before the counters are read.
    for (auto& t : threads) t.join();
    EXPECT_EQ(made.load(), 4 * 3000);
    EXPECT_EQ(failed_deletes.load(), 0);
}
