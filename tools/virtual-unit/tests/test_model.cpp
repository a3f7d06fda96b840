/*
 * Loads device description models from XML and checks the results: how parameter and command names
 * are joined, and which type kinds, access levels, data forms and limits are derived. It also
 * checks how a read-only compound passes its restriction on to its members, and that malformed
 * documents are refused with a ModelError carrying a message.
 */
#include "model.h"

#include <gtest/gtest.h>

using namespace vu;

namespace {

const Model& test_model() {
    // The function-local static loads the test model once and shares it with every test that calls
    // this function, so it is handed out const and no test may change it.
    static Model m = load_model_file(VU_TEST_MODEL);
    return m;
}

TEST(Model, FullNamesJoinTheTreeWithoutModules) {
    const Model& m = test_model();
    EXPECT_EQ(m.name, "TestUnit");
    for (const char* p : {"flag", "count", "point", "stage", "stage:pos", "stage:speed", "stage:moving", "aux:temp"})
        EXPECT_TRUE(m.param(p)) << p;
    for (const char* c : {"echo", "upload", "stage:home", "change-ul"})
        EXPECT_TRUE(m.command(c)) << c;
    // Module names are left out of full names, so "flag" is found but a module-prefixed name is
    // not.
    EXPECT_FALSE(m.param("Values:flag"));
    EXPECT_FALSE(m.param("point:x")); // an atomic parameter is one object
}

TEST(Model, TypesLevelsAndDataForms) {
    const Model& m = test_model();
    EXPECT_EQ(m.param("flag")->type->kind, Kind::Boolean); // "Boolean": letter case ignored
    EXPECT_EQ(m.param("point")->type->kind, Kind::Atomic);
    EXPECT_EQ(m.param("point")->type->members.size(), 3u);
    EXPECT_EQ(m.param("stage")->type->kind, Kind::Compound);
    EXPECT_TRUE(m.param("fixed")->readonly);
    // A read-only parameter gets the nobody write level, so no user level unlocks it.
    EXPECT_EQ(m.param("fixed")->write_level, kNobody);
    EXPECT_EQ(m.param("stage:speed")->write_level, kService);
    EXPECT_TRUE(m.param("stage:moving")->readonly);
    EXPECT_EQ(m.param("hidden")->read_level, kMaintenance);
    EXPECT_EQ(m.command("upload")->input, DataKind::Base64);
    EXPECT_EQ(m.command("notes")->input, DataKind::Text);
    EXPECT_EQ(m.command("download")->output, DataKind::Base64);
    EXPECT_EQ(m.command("noop")->ret->kind, Kind::Void);
    EXPECT_EQ(m.command("calibrate")->exec_level, kService);
    EXPECT_EQ(*m.param("count")->min, -1000); // from the description
    EXPECT_EQ(*m.param("level")->max, 2.5);   // from the attribute
}

TEST(Model, ProductModelHasItsNames) {
    Model m = load_model_file(VU_PRODUCT_MODEL);
    for (const char* p : {"laser:en", "laser:i-sp", "tec1:temp-sp", "tec2:temp", "stepper:pos", "laseron:cycles",
                          "info:err_sum", "uptime", "operating-mode", "poti-pos"})
        EXPECT_TRUE(m.param(p)) << p;
    for (const char* c : {"force-scan", "laser:save-i-set", "stepper:set-counter-pos", "counter-pos", "reset-eeprom"})
        EXPECT_TRUE(m.command(c)) << c;
    EXPECT_EQ(m.param("poti-pos")->write_level, kNormal);
}

TEST(Model, ReadOnlyCompoundMakesMembersReadOnly) {
    Model m = load_model_string(R"(<device name="d">
        <xtypedef name="t"><param name="a" type="integer" readlevel="service"/><cmd name="go"/></xtypedef>
        <module name="m"><param name="p" type="t" mode="readonly" readlevel="maintenance"/></module></device>)");
    // The member becomes read-only through the compound but keeps its own service read level, not
    // the compound's maintenance level; the command inside the type gets the nobody execution
    // level.
    EXPECT_TRUE(m.param("p:a")->readonly);
    EXPECT_EQ(m.param("p:a")->read_level, kService);
    EXPECT_EQ(m.command("p:go")->exec_level, kNobody);
}

TEST(Model, BrokenDocumentsAreRefusedWithAReason) {
    // The fourth entry is two adjacent literals joined into one document, in which a type is used
    // inside a subsystem before its xtypedef appears.
    const char* bad[] = {
        "<system name='x'><module>",                                                          // broken XML
        "<other/>",                                                                           // no system
        "<system name='x'><module name='m'><param name='p' type='later'/></module></system>", // undeclared
        "<system name='x'><subsystem name='s'><module name='m'><param name='p' type='t'/></module></subsystem>"
        "<xtypedef name='t'><param name='a' type='integer'/></xtypedef></system>",
        "<system name='x'><module name='m'><cmd name='c'><ret type='nope'/></cmd></module></system>",
        "<system name='x'><module name='m'><param type='integer'/></module></system>", // no name
    };
    for (const char* doc : bad) {
        try {
            load_model_string(doc);
            // Reaching this line means the document loaded without throwing, which counts as a
            // failure.
            ADD_FAILURE() << "accepted: " << doc;
        } catch (const ModelError& e) {
            // Each refusal must say why, so an empty message fails as well.
            EXPECT_STRNE(e.what(), "");
        }
    }
    // A missing file is refused with the same error type as a broken document.
    EXPECT_THROW(load_model_file("/nonexistent/model.xml"), ModelError);
}

} // namespace
