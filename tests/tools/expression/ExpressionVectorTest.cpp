// The block machine's routines for processors with 256-bit vectors must be 256-bit code however the library was
// compiled: their disassembly in the built library holds the four operations on ymm registers, and no double
// arithmetic on anything narrower (a compiler that kept a loop scalar, or lost the routine's target, fails here).
#include "tests/support/ToolOracle.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The instructions of every function of the library whose name holds one of the routines' names, by routine.
std::map<std::string, std::vector<std::string>> RoutineInstructions(const std::vector<std::string>& routines)
{
    std::map<std::string, std::vector<std::string>> found;
    std::istringstream lines(
        SxTest::Output("objdump -d -C --no-show-raw-insn " + SxTest::Quote(SX_EXPRESSION_LIBRARY)));
    const std::regex header(R"(^[0-9a-f]+ <(.*)>:$)");
    std::vector<std::string>* current = nullptr;
    for (std::string line; std::getline(lines, line);) {
        std::smatch match;
        if (std::regex_match(line, match, header)) {
            current = nullptr;
            for (const std::string& routine : routines)
                if (match[1].str().find(routine) != std::string::npos)
                    current = &found[routine];
            continue;
        }
        // "  addr:\tmnemonic operands"
        if (const size_t tab = line.find('\t'); current && tab != std::string::npos)
            current->push_back(line.substr(tab + 1));
    }
    return found;
}

TEST(ExpressionVectors, TheWideRoutinesAreWideCode)
{
#if !defined(__x86_64__)
    GTEST_SKIP() << "the wide routines exist on x86-64 only";
#endif
    if (!SxTest::HaveTool("objdump"))
        GTEST_SKIP() << "objdump is not installed";
    // Each routine with the operations it must hold on 256-bit vectors.
    const std::map<std::string, std::vector<std::string>> routines = {
        {"::WideArithmetic<", {"add", "sub", "mul", "div"}},
        {"::WideCount(", {"add", "mul"}},
    };
    std::vector<std::string> names;
    for (const auto& routine : routines)
        names.push_back(routine.first);
    const auto found = RoutineInstructions(names);

    const std::regex packed(R"(^v?(add|sub|mul|div)pd\s)"), scalar(R"(^v?(add|sub|mul|div|sqrt|min|max)sd\s)");
    for (const auto& [routine, needed] : routines) {
        const auto it = found.find(routine);
        if (it == found.end()) {
            ADD_FAILURE() << routine << " is missing from " << SX_EXPRESSION_LIBRARY;
            continue;
        }
        std::map<std::string, int> wide;
        for (const std::string& instruction : it->second) {
            EXPECT_FALSE(std::regex_search(instruction, scalar)) << routine << ": scalar arithmetic: " << instruction;
            std::smatch match;
            if (!std::regex_search(instruction, match, packed))
                continue;
            EXPECT_NE(instruction.find("%ymm"), std::string::npos)
                << routine << ": arithmetic narrower than 256 bits: " << instruction;
            ++wide[match[1].str()];
        }
        for (const std::string& operation : needed)
            EXPECT_GT(wide[operation], 0) << routine << " holds no 256-bit v" << operation << "pd";
    }
}

} // namespace
