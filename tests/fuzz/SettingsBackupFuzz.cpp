// Settings backup files come from anywhere the user picks them: every input must be refused or
// restored without a crash, and the store must stay usable.
#include "engine/SettingsBackup.h"
#include "platform/registry/Registry.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string input = [] {
        std::string dir = (std::filesystem::temp_directory_path() / "sxfuzz-XXXXXX").string();
        if (!mkdtemp(dir.data()))
            std::abort();
        setenv("SONATRIX_REGISTRY", (dir + "/registry.db").c_str(), 1);
        return dir + "/input.sxs";
    }();
    if (FILE* f = std::fopen(input.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    RestoreSettings(input.c_str(), false, nullptr);
    RestoreSettings(input.c_str(), true, "Fuzz");
    // Keep the store small between inputs.
    Registry::DeleteKey(Registry::OpenKey("Software", false));
    return 0;
}
