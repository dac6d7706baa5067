// Where the network module is looked up: beside the program, and for a program of the build that lives elsewhere in
// its build tree (a test), where the build made it. A copy of the program outside the build tree never loads from
// the tree (what stands there may be another build's): without a module beside it, it has none and says so.
#include "tests/support/TestSupport.h"
#include "tests/support/ToolOracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

TEST(Network, AProgramOutsideItsBuildTreeNeverLoadsTheModuleFromIt)
{
    const std::string tree = fs::weakly_canonical(SX_TEST_BUILD_TREE).string() + "/";
    const struct {
        const char* what;
        bool copied;
        bool moduleBeside;
        const char* said; // what the program prints, its standard error stream included
    } cases[] = {
        {"the program in its build tree", false, false, "link\n"},
        {"a copy outside the build tree", true, false, "none\n"},
        {"a copy outside the build tree with the module beside it", true, true, "link\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string program = SX_NET_PROBE;
        if (c.copied) {
            const std::string folder = fs::weakly_canonical(SxTest::ScratchPath("elsewhere")).string();
            ASSERT_NE(folder.rfind(tree, 0), 0u) << "the scratch folder lies in the build tree";
            fs::create_directories(folder);
            program = folder + "/probe";
            fs::copy_file(SX_NET_PROBE, program);
            if (c.moduleBeside)
                fs::copy_file(SX_BUILT_NET_MODULE, folder + "/libsonatrix-net.so");
        }
        const std::string said = SxTest::Output("(" + SxTest::Quote(program) + " 2>&1)");
        const std::string absent = fs::path(program).parent_path().string() + "/libsonatrix-net.so cannot be loaded (";
        EXPECT_EQ(said.substr(said.size() - std::min(said.size(), std::string(c.said).size())), c.said) << said;
        EXPECT_EQ(said.find(absent) != std::string::npos, c.copied && !c.moduleBeside) << said;
        EXPECT_EQ(said.find(SX_BUILT_NET_MODULE), std::string::npos) << said;
    }
}

} // namespace
