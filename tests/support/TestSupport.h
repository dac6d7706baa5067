// What every test program shares: a private scratch folder and the environment that points the
// program's stores (registry, runtime folder, configuration) into it.
#pragma once

#include <string>

namespace SxTest {

// The scratch folder of this test program; removed when the program ends.
const std::string& ScratchDir();

// A fresh path inside the scratch folder (the file is not created).
std::string ScratchPath(const std::string& name);

// Called once by the test mains before any test runs.
void PrepareEnvironment();

} // namespace SxTest
