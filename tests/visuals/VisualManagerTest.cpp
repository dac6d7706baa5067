// The visual manager against real module files: which files become modules and in which order, creating visuals
// by the names of a pane's identity text, and the built-in module first.
#include "visuals/VisualManager.h"
#include "visuals/VisualCatalogue.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Each test works in its own base folder with a Visual subfolder, which it fills before
// constructing a VisualManager on base_; the module list is then compared with what was put there.
class VisualFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The slash at the end matters: the tests form paths by plain concatenation, such as base_
        // + "Visual/junk.pis", and hand base_ to the manager in this form.
        base_ = SxTest::ScratchPath("exe") + "/";
        fs::create_directories(base_ + "Visual");
    }

    // Copies a built test module into the Visual folder, under its own name or under `as`.
    // Installing onto a name already there throws, because copy_file does not overwrite by
    // default.
    void Install(const std::string& file, const std::string& as = {})
    {
        const std::string& target = as.empty() ? file : as;
        fs::copy_file(fs::path(SX_VISUAL_MODULES) / file, fs::path(base_) / "Visual" / target);
    }

    // Keeps the manager's own order, so comparing the result checks the sequence as well as the
    // set of modules.
    static std::vector<std::string> Names(const VisualManager& manager)
    {
        std::vector<std::string> names;
        for (const auto& module : manager.modules)
            names.push_back(module->name);
        return names;
    }

    std::string base_;
};

// Six entries end in .pis, but only two are expected as modules: two libraries have the wrong
// version, one file is no library and one entry is a directory.
TEST_F(VisualFolder, BuiltinModuleFirstThenUsableLibrariesInNameOrder)
{
    for (const char* file : {"Scope.pis", "Edge.pis", "Future.pis", "Old.pis"})
        Install(file);
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the manager scans.
    std::ofstream(base_ + "Visual/junk.pis") << "not a shared object";
    fs::create_directory(base_ + "Visual/folder.pis");

    char before[4096];
    ASSERT_NE(getcwd(before, sizeof before), nullptr);
    VisualManager manager(true, base_);
    // 1.5 and 1.99 are version 1; 2.0 and 0.99 are not.
    EXPECT_EQ(Names(manager), (std::vector<std::string>{"Sonatrix*", "Edge", "Scope"}));
    char after[4096];
    ASSERT_NE(getcwd(after, sizeof after), nullptr);
    EXPECT_STREQ(after, before) << "the current folder is the same after the scan";

    const VisualModule& builtin = *manager.Get(0);
    EXPECT_EQ(builtin.record, BuiltinVisualInterface());
    EXPECT_TRUE(builtin.path.empty());
    EXPECT_EQ(builtin.library, nullptr);
    const VisualModule& scope = *manager.Get(2);
    EXPECT_EQ(scope.path, base_ + "Visual/Scope.pis");
    EXPECT_FLOAT_EQ(scope.record->version, 1.5f);
    ASSERT_EQ(scope.Count(), 3);
    EXPECT_STREQ(scope.record->entries[0].name, "Pattern");
    EXPECT_EQ(scope.record->entries[0].flags, 0x700u);
    EXPECT_FALSE(scope.HasConfigure());
}

TEST_F(VisualFolder, WithoutScanOrWithoutFolderOnlyTheBuiltinModule)
{
    // A usable module has to be present here, otherwise the first expectation would hold even if
    // the false flag were ignored.
    Install("Scope.pis");
    EXPECT_EQ(Names(VisualManager(false, base_)), std::vector<std::string>{"Sonatrix*"});
    EXPECT_EQ(Names(VisualManager(true, base_ + "missing/")), std::vector<std::string>{"Sonatrix*"});
    fs::remove_all(base_ + "Visual");
    fs::create_directories(base_ + "Visual");
    EXPECT_EQ(Names(VisualManager(true, base_)), std::vector<std::string>{"Sonatrix*"}) << "an empty folder";
}

TEST_F(VisualFolder, VisualsAreCreatedByTheNamesOfAnIdentityText)
{
    // A file named Meter.pis is the module Meter; its visuals are "<entry> <Meter>".
    Install("Scope.pis", "Meter.pis");
    VisualManager manager(true, base_);
    ASSERT_EQ(manager.Count(), 2);

    struct Case {
        const char* identity;
        const char* name; // null: no visual
        const char* module;
    };
    const Case cases[] = {
        {"Pattern <Meter>", "Pattern", "Meter"},   {"空白 <Sonatrix*>", "空白", "Sonatrix*"},
        {"Throw <Meter>", "Throw", "Meter"},       {"pattern <Meter>", nullptr, nullptr}, // names compare byte for byte
        {"Pattern <meter>", nullptr, nullptr},                                            // and so do module names
        {"Pattern <Scope>", nullptr, nullptr}, // the file name, not the build, names the module
        {"Unknown <Meter>", nullptr, nullptr},     {" <Meter>", nullptr, nullptr},
        {"波形 <Sonatrix*>", "波形", "Sonatrix*"}, {"波形  <Sonatrix*>", nullptr, nullptr},
        {"no module text", nullptr, nullptr},
    };
    // Each identity is split into module and name, looked up, and for a match put together again,
    // which must give the same text byte for byte.
    for (const Case& c : cases) {
        std::string module, name;
        SplitPluginLocation(c.identity, module, name);
        Svp::Visual* visual = manager.Create(module, name);
        if (!c.name) {
            EXPECT_EQ(visual, nullptr) << c.identity;
            // EXPECT_EQ does not stop the test, so a visual created against expectation still has
            // to be released.
            if (visual)
                visual->Release();
            continue;
        }
        ASSERT_NE(visual, nullptr) << c.identity;
        EXPECT_STREQ(visual->GetName(), c.name);
        EXPECT_STREQ(visual->moduleName, c.module);
        // Compares addresses, not text: moduleName points into the string held by the manager's
        // module, so it is valid only as long as that string is.
        EXPECT_EQ(visual->moduleName, manager.Get(manager.FindModule(c.module))->name.c_str())
            << "the stamp is the module's own text";
        EXPECT_EQ(MakePluginLocation(visual->moduleName, visual->GetName()), c.identity);
        visual->Release();
    }

    // Module 1 is Meter, since the built-in module takes index 0; the result is the entry's
    // position in the module's table, or -1.
    EXPECT_EQ(manager.FindEntry(1, "Pattern"), 0);
    EXPECT_EQ(manager.FindEntry(1, "Throw"), 2);
    EXPECT_EQ(manager.FindEntry(1, "pattern"), -1);
    EXPECT_EQ(manager.FindEntry(0, "空白"), VisualBlank) << "every built-in row is built: the record is the table";
    EXPECT_EQ(manager.FindEntry(7, "Pattern"), -1) << "no such module";
    EXPECT_EQ(manager.Create("Nowhere", "Pattern"), nullptr);
}

} // namespace
