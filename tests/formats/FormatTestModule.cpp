// A real format plug-in module for the format manager's tests: the type "Plain", which recognises plain files by
// their header, and the headerless type "Plain Raw", which reads any file with a chosen format.
#include "tests/formats/PlainAudioFile.h"

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

Sap::AudioFile* CreatePlain(const char* text)
{
    if (text[0] == '/' || text[0] == '.') {
        // A path: this module examines the file itself.
        uint8_t header[Plain::kHeaderBytes] = {};
        const int fd = ::open(text, O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return nullptr;
        const ssize_t n = ::read(fd, header, sizeof header);
        ::close(fd);
        if (n < 4 || (std::memcmp(header, "PLN1", 4) != 0 && std::memcmp(header, "PLNX", 4) != 0))
            return nullptr;
        return new Plain::PlainFile(Plain::kTypeName);
    }
    if (std::strcmp(text, Plain::kTypeName) == 0 || std::strcmp(text, Plain::kRawTypeName) == 0)
        return new Plain::PlainFile(text);
    return nullptr;
}

const Sap::AudioEntry kTypes[] = {
    {Plain::kTypeName, Sap::FileCanRead, "pln"},
    {Plain::kRawTypeName, Sap::FileCanRead | Sap::FileHeaderless, "raw"},
};

const Sap::Interface kRecord = {1.0f, 2, kTypes, CreatePlain, nullptr};

} // namespace

extern "C" __attribute__((visibility("default"))) const Sap::Interface* _GetAudioInterface()
{
    return &kRecord;
}
