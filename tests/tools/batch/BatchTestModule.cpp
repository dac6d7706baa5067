// A module from outside the program for the batch tests: the effect "Note", which passes its stream on, and the file
// type "Noted", which reads plain files, both noting the thread of every call the program makes into them. The test
// reads the notes through SxModuleThreads.
#include "tests/formats/PlainAudioFile.h"

#include "sdk/Sfx.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <pthread.h>
#include <vector>

namespace {

std::mutex notesLock;
std::vector<uint64_t> threadsSeen;
int callsSeen = 0;

void Note()
{
    const auto thread = static_cast<uint64_t>(pthread_self());
    const std::lock_guard<std::mutex> guard(notesLock);
    ++callsSeen;
    if (std::find(threadsSeen.begin(), threadsSeen.end(), thread) == threadsSeen.end())
        threadsSeen.push_back(thread);
}

class NoteEffect final : public Sfx::Effect {
public:
    const char* GetName() override { return "Note"; }
    uint32_t GetAbilities() override
    {
        Note();
        return 0;
    }
    int Read(float* frames, int count) override
    {
        Note();
        return source ? source->Read(frames, count) : 0;
    }
};

Sfx::Effect* CreateEffect(const char* name)
{
    Note();
    return std::strcmp(name, "Note") == 0 ? new (std::nothrow) NoteEffect : nullptr;
}

const Sfx::EffectEntry kEffects[] = {{"Note", 0, 1}};
const Sfx::Interface kEffectRecord = {1.0f, 1, kEffects, CreateEffect, nullptr};

class NotedFile final : public Plain::PlainFile {
public:
    NotedFile() : PlainFile("Noted") {}
    int OpenRead(const char* path, Sap::Format* format) noexcept override
    {
        Note();
        return PlainFile::OpenRead(path, format);
    }
    int Read(float* buffer, int frames) noexcept override
    {
        Note();
        return PlainFile::Read(buffer, frames);
    }
    int Seek(int64_t frame) noexcept override
    {
        Note();
        return PlainFile::Seek(frame);
    }
    int64_t GetLength() noexcept override
    {
        Note();
        return PlainFile::GetLength();
    }
    Sap::Format* GetFormat() noexcept override
    {
        Note();
        return PlainFile::GetFormat();
    }
};

// A path: the type takes the file when it opens as a plain file; a type name: "Noted".
Sap::AudioFile* CreateFile(const char* text)
{
    Note();
    if (text[0] != '/')
        return std::strcmp(text, "Noted") == 0 ? new (std::nothrow) NotedFile : nullptr;
    auto* file = new (std::nothrow) NotedFile;
    if (file && file->PlainFile::OpenRead(text, nullptr) == 0) {
        file->CloseRead();
        return file;
    }
    delete file;
    return nullptr;
}

const Sap::AudioEntry kTypes[] = {{"Noted", Sap::FileCanRead, "pln"}};
const Sap::Interface kFileRecord = {1.0f, 1, kTypes, CreateFile, nullptr};

} // namespace

extern "C" __attribute__((visibility("default"))) const Sfx::Interface* _GetEffectInterface()
{
    return &kEffectRecord;
}

extern "C" __attribute__((visibility("default"))) const Sap::Interface* _GetAudioInterface()
{
    return &kFileRecord;
}

// The calls noted so far; the first `capacity` threads that made them go to `threads`, their count to `count`.
extern "C" __attribute__((visibility("default"))) int SxModuleThreads(uint64_t* threads, int capacity, int* count)
{
    const std::lock_guard<std::mutex> guard(notesLock);
    const int n = std::min(capacity, static_cast<int>(threadsSeen.size()));
    std::copy(threadsSeen.begin(), threadsSeen.begin() + n, threads);
    *count = static_cast<int>(threadsSeen.size());
    return callsSeen;
}
