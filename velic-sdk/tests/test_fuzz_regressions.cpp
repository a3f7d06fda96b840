// Inputs that the fuzz targets in fuzz/ turned into crashes or runaway
// builds; each stays here so that the fix keeps holding in the normal build.
#include "model.h"
#include "velic.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

using namespace velic;

namespace {

std::vector<std::string> g_errors;

void keep_errors(int level, d_req*, d_object*, const char* message) {
    if (level == D_LOG_ERROR) g_errors.emplace_back(message);
}

class ModelFuzzRegression : public ::testing::Test {
protected:
    void SetUp() override {
        g_errors.clear();
        previous_ = d_set_log_callback(keep_errors);
        sys_ = d_system_new();
    }
    void TearDown() override {
        d_system_delete(sys_);
        d_set_log_callback(previous_);
    }
    int build(const std::string& xml) { return d_build_model_from_str(sys_, xml.c_str()); }
    std::size_t count(d_object* o) {
        std::size_t n = 0;
        for (d_object* c = d_first_child(o); c; c = d_next_child(c))
            n += 1 + count(c);
        return n;
    }
    d_object* root() { return reinterpret_cast<d_object*>(sys_); }

    d_log_callback previous_ = nullptr;
    d_system* sys_ = nullptr;
};

std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// Type t<i> has two members of type t<i-1>; a parameter of the last type
// expands into 2^(levels+1) - 2 member parameters.
std::string doubling_types(int levels, const std::string& member = "a") {
    std::string xml = "<system name=\"s\"><xtypedef name=\"t0\"><param name=\"" + member +
                      "\" type=\"integer\"/><param name=\"b\" type=\"integer\"/></xtypedef>";
    for (int i = 1; i < levels; ++i)
        xml += "<xtypedef name=\"t" + std::to_string(i) + "\"><param name=\"" + member + "\" type=\"t" +
               std::to_string(i - 1) + "\"/><param name=\"b\" type=\"t" + std::to_string(i - 1) + "\"/></xtypedef>";
    return xml + "<module name=\"M\"><param name=\"p\" type=\"t" + std::to_string(levels - 1) +
           "\"/></module></system>";
}

} // namespace

// fuzz/corpus/model/deep-elements, here with 1,000,000 levels: the XML
// reader recursed once per level and overflowed the stack.
TEST_F(ModelFuzzRegression, DeeplyNestedElementsAreRefused) {
    const int levels = 1000000;
    EXPECT_EQ(build("<system name=\"s\">" + repeat("<a>", levels) + repeat("</a>", levels) + "</system>"), D_ERR_PARSE);
    ASSERT_EQ(g_errors.size(), 1u);
    EXPECT_EQ(g_errors[0], "Model error: elements nested deeper than 256 levels");
}

// Element and attribute names may hold quotes: an earlier nesting check
// took them for a quoted value, skipped the rest and let the deep
// document through to the XML reader.
TEST_F(ModelFuzzRegression, QuotesInNamesDoNotHideNesting) {
    const int levels = 1000000;
    EXPECT_EQ(build("<system name=\"s\"><x\"/>" + repeat("<a>", levels) + "<y b\"c='1'/>" + repeat("</a>", levels) +
                    "</system>"),
              D_ERR_PARSE);
    ASSERT_EQ(g_errors.size(), 1u);
    EXPECT_EQ(g_errors[0], "Model error: elements nested deeper than 256 levels");
}

// fuzz/corpus/model/deep-subsystems, here with 100,000 levels: reading the
// XML into a tree and building the subsystems recurse once per level.
TEST_F(ModelFuzzRegression, DeeplyNestedSubsystemsAreRefused) {
    const int levels = 100000;
    EXPECT_EQ(build("<system name=\"s\">" + repeat("<subsystem name=\"x\">", levels) + repeat("</subsystem>", levels) +
                    "</system>"),
              D_ERR_PARSE);
}

TEST_F(ModelFuzzRegression, NestingBelowTheLimitStillBuilds) {
    const int levels = 200;
    EXPECT_EQ(build("<system name=\"s\">" + repeat("<subsystem name=\"x\">", levels) +
                    "<module name=\"M\"><param name=\"p\" type=\"real\"/></module>" + repeat("</subsystem>", levels) +
                    "</system>"),
              D_OK);
    EXPECT_EQ(count(root()), std::size_t(levels + 1));
    EXPECT_NE(d_find_object(root(), (repeat("x:", levels) + "p").c_str()), nullptr);
}

// Markup that opens no element does not count towards the nesting.
TEST_F(ModelFuzzRegression, CommentsCdataAndQuotedTextDoNotNest) {
    std::string noise = "<!-- " + repeat("<a>", 300) + " --><![CDATA[" + repeat("<b>", 300) + "]]>";
    EXPECT_EQ(build("<?xml version=\"1.0\"?><!DOCTYPE system [" + repeat("<c>", 300) + "]><system name=\"s\">" + noise +
                    "<module name=\"M\"><param name=\"p/>\" type=\"real\" readlevel=\"x>\"/></module></system>"),
              D_OK);
    EXPECT_NE(d_find_object(root(), "p/>"), nullptr);
}

// fuzz/corpus/model/long-subsystem-name: building a subsystem assigned its
// name a second time, which freed the text that the parent's name index
// pointed to; finding the subsystem then read freed memory (seen under
// AddressSanitizer).
TEST_F(ModelFuzzRegression, LongSubsystemNameStaysFindable) {
    const std::string name = "a-subsystem-with-a-name-longer-than-fifteen-characters"; // no blanks: they cannot travel
    EXPECT_EQ(build("<system name=\"s\"><subsystem name=\"" + name +
                    "\"><module name=\"M\"><param name=\"p\" type=\"real\"/></module></subsystem></system>"),
              D_OK);
    d_object* sub = d_find_object(root(), name.c_str());
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(d_object_type(sub), D_SUBSYSTEM);
    d_object* p = d_find_object(root(), (name + ":p").c_str());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(d_parent(p), sub);
}

// fuzz/corpus/model/doubling-types: 2 kB asked for about eight million
// parameters and ran the fuzz target out of memory.
TEST_F(ModelFuzzRegression, ExponentialTypeExpansionIsRefused) {
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(build(doubling_types(22)), D_ERR_PARSE);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    ASSERT_EQ(g_errors.size(), 1u);
    EXPECT_EQ(g_errors[0], "Model error: more than 100000 objects or 16777216 bytes of names");
}

TEST_F(ModelFuzzRegression, ModerateTypeExpansionStillBuilds) {
    EXPECT_EQ(build(doubling_types(10)), D_OK);
    EXPECT_EQ(count(root()), std::size_t(1 + (1 << 11) - 2));
}

// Few objects, but each path repeats a long member name at every level.
TEST_F(ModelFuzzRegression, ExpansionIntoHugePathNamesIsRefused) {
    EXPECT_EQ(build(doubling_types(12, std::string(100000, 'n'))), D_ERR_PARSE);
    ASSERT_EQ(g_errors.size(), 1u);
    EXPECT_EQ(g_errors[0], "Model error: more than 100000 objects or 16777216 bytes of names");
}

// fuzz/corpus/model/type-chain: each type holds one member of the type
// before it, so the expansion recursed once per declared type (a chain of
// 20,000 types overflowed the stack); 1,000 types already pass the limit.
TEST_F(ModelFuzzRegression, LongTypeChainIsRefused) {
    std::string xml = "<system name=\"s\"><xtypedef name=\"t0\"><param name=\"v\" type=\"integer\"/></xtypedef>";
    for (int i = 1; i < 1000; ++i)
        xml += "<xtypedef name=\"t" + std::to_string(i) + "\"><param name=\"m\" type=\"t" + std::to_string(i - 1) +
               "\"/></xtypedef>";
    xml += "<module name=\"M\"><param name=\"p\" type=\"t999\"/></module></system>";
    EXPECT_EQ(build(xml), D_ERR_PARSE);
    ASSERT_EQ(g_errors.size(), 1u);
    EXPECT_EQ(g_errors[0].rfind("Model error: parameter 'p:m:m:", 0), 0u);
}
