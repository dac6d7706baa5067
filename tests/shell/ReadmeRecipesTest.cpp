// The README's recipes for running a batch where no one is looking, taken from the README itself and run as it prints
// them, with its example folder swapped for a scratch one: the settings store made without a display, the preset
// written into it with SQLite's own tool, and each batch run it shows, over a folder that holds a file that fails.
// Each must end by itself: a recipe that waits for a click that never comes is stopped by the test harness's limit.
#include "tests/support/TestSupport.h"
#include "tests/support/ToolOracle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace fs = std::filesystem;
using SxTest::Quote;

namespace {

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The indented code blocks of the README's section of that title, each without its indent.
std::vector<std::string> CodeBlocks(const std::string& readme, const std::string& title)
{
    std::istringstream in(readme);
    std::vector<std::string> blocks;
    std::string line;
    bool inSection = false;
    bool blank = true; // an indented block begins after a blank line
    bool inBlock = false;
    while (std::getline(in, line)) {
        if (line.rfind("## ", 0) == 0)
            inSection = line == "## " + title;
        const bool indented = line.rfind("    ", 0) == 0;
        if (inSection && indented && (inBlock || blank)) {
            if (!inBlock)
                blocks.emplace_back();
            blocks.back() += line.substr(4) + "\n";
            inBlock = true;
        } else {
            inBlock = false;
        }
        blank = line.find_first_not_of(' ') == std::string::npos;
    }
    return blocks;
}

// Where a recipe stands in a first run on a new machine: the store is made, then the preset written, then the batch
// runs, in the README's order within each.
int Stage(const std::string& recipe)
{
    if (recipe.find("-install") != std::string::npos)
        return 0;
    if (recipe.find("sqlite3") != std::string::npos)
        return 1;
    return 2;
}

class ReadmeRecipes : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* tool : {"sox", "sqlite3"})
            if (!SxTest::HaveTool(tool))
                GTEST_SKIP() << tool << " is not installed";
        folder = SxTest::ScratchPath("recipes");
        fs::create_directories(folder + "/bin");
        fs::create_directories(folder + "/takes");
        // "sonatrix" on the path is the program built here.
        const std::string program = folder + "/bin/sonatrix";
        std::ofstream(program) << "#!/bin/sh\nexec '" SX_PROGRAM "' \"$@\"\n";
        fs::permissions(program, fs::perms::owner_all);
        ASSERT_TRUE(SxTest::Shell("sox -n -r 22050 -c 1 -b 16 " + Quote(folder + "/takes/good.wav") +
                                  " synth 0.5 sine 440 vol 0.25"));
        // A file of the folder that is no sound: the run fails with it, status 1.
        std::ofstream(folder + "/takes/bad.wav") << "RIFF, but only in name\n";
    }

    // Runs the recipe with bash in the scratch folder, as a script on a machine without a display runs it; answers
    // its exit status (-1 when it did not end normally).
    int Follow(const std::string& recipe, int number) const
    {
        const std::string script = folder + "/recipe" + std::to_string(number) + ".sh";
        std::ofstream(script) << recipe;
        const std::string command = "cd " + Quote(folder) +
                                    " && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " +
                                    "PATH=" + Quote(folder + "/bin") + ":\"$PATH\" SONATRIX_AUDIO=null bash " +
                                    Quote(script) + " > " + Quote(script + ".out") + " 2>&1";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string folder;
};

TEST_F(ReadmeRecipes, EveryHeadlessRecipeEndsByItselfWithAFileThatFails)
{
    std::vector<std::string> recipes = CodeBlocks(ReadAll(SX_README), "Running from the command line");
    std::stable_sort(recipes.begin(), recipes.end(),
                     [](const std::string& a, const std::string& b) { return Stage(a) < Stage(b); });
    ASSERT_FALSE(recipes.empty());
    EXPECT_EQ(Stage(recipes.front()), 0) << "no recipe makes the settings store";
    int runs = 0;
    int number = 0;
    for (std::string recipe : recipes) {
        ++number;
        SCOPED_TRACE(recipe);
        for (size_t at; (at = recipe.find("/home/me/Music")) != std::string::npos;)
            recipe.replace(at, 14, folder);
        ASSERT_EQ(recipe.find("/home/me"), std::string::npos) << "a path outside the example folder";
        if (recipe.rfind("xvfb-run", 0) == 0 && !SxTest::HaveTool("xvfb-run")) {
            std::printf("xvfb-run is not installed: passed over\n%s", recipe.c_str());
            continue;
        }
        const int stage = Stage(recipe);
        std::smatch logged;
        std::string log;
        if (std::regex_search(recipe, logged, std::regex("-proclog:([^ \n']+)")))
            log = folder + "/" + logged[1].str();
        if (stage == 2) {
            fs::remove(log);
            fs::remove(folder + "/louder/good.wav");
        }
        const int status = Follow(recipe, number);
        const std::string said = ReadAll(folder + "/recipe" + std::to_string(number) + ".sh.out");
        if (stage < 2) {
            EXPECT_EQ(status, 0) << said;
            continue;
        }
        ++runs;
        EXPECT_EQ(status, 1) << said;
        EXPECT_TRUE(fs::exists(folder + "/louder/good.wav")) << said;
        EXPECT_FALSE(fs::exists(folder + "/louder/bad.wav")) << said;
        if (!log.empty()) {
            const std::string text = ReadAll(log);
            EXPECT_NE(text.find("bad.wav: "), std::string::npos) << text;
            EXPECT_NE(text.find("good.wav: 完成"), std::string::npos) << text;
            EXPECT_NE(text.find("错误：1，"), std::string::npos) << text;
        }
    }
    EXPECT_GT(runs, 0) << "no recipe runs a batch";
}

} // namespace
