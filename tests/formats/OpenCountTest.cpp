// How many times a sound file is opened while a document opens it: once, whatever reads it (the type probes, the
// header reader, the decoder, the open-file list), for plain and compressed WAV files alike and for the other types,
// those the system's media decoding reads included.
//
// The count is taken below the program: this test program defines the C library's open functions itself, so every
// open in the process (ours and any library's that calls them) passes through here on its way to the system, and
// an open is counted when the descriptor it returns is the watched file (same device and inode).
#include "engine/AudioEditor.h"
#include "engine/AudioFileStorage.h"
#include "engine/MemoryStorage.h"
#include "formats/AudioManager.h"
#include "tests/formats/WaveFiles.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {

std::atomic<bool> watching{false};
std::atomic<dev_t> watchedDevice{0};
std::atomic<ino_t> watchedInode{0};
std::atomic<int> opens{0};

// Counts the open when the descriptor is the watched file; hands the result back unchanged.
int Counted(int fd)
{
    struct stat info {};
    if (fd >= 0 && watching.load() && ::fstat(fd, &info) == 0 && info.st_dev == watchedDevice.load() &&
        info.st_ino == watchedInode.load())
        ++opens;
    return fd;
}

FILE* CountedStream(FILE* stream)
{
    if (stream != nullptr)
        Counted(::fileno(stream));
    return stream;
}

int OpenAt(int folder, const char* path, int flags, va_list rest)
{
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE))
        mode = static_cast<mode_t>(va_arg(rest, int));
    return Counted(static_cast<int>(::syscall(SYS_openat, folder, path, flags, mode)));
}

using StreamOpen = FILE* (*)(const char*, const char*);

FILE* OpenStream(const char* symbol, const char* path, const char* mode)
{
    static const auto next = reinterpret_cast<StreamOpen>(::dlsym(RTLD_NEXT, symbol));
    return next != nullptr ? CountedStream(next(path, mode)) : nullptr;
}

} // namespace

// Every name under which a program reaches the system's open.
extern "C" {
int open(const char* path, int flags, ...)
{
    va_list rest;
    va_start(rest, flags);
    const int fd = OpenAt(AT_FDCWD, path, flags, rest);
    va_end(rest);
    return fd;
}
int open64(const char* path, int flags, ...)
{
    va_list rest;
    va_start(rest, flags);
    const int fd = OpenAt(AT_FDCWD, path, flags, rest);
    va_end(rest);
    return fd;
}
int openat(int folder, const char* path, int flags, ...)
{
    va_list rest;
    va_start(rest, flags);
    const int fd = OpenAt(folder, path, flags, rest);
    va_end(rest);
    return fd;
}
int openat64(int folder, const char* path, int flags, ...)
{
    va_list rest;
    va_start(rest, flags);
    const int fd = OpenAt(folder, path, flags, rest);
    va_end(rest);
    return fd;
}
int __open_2(const char* path, int flags)
{
    return Counted(static_cast<int>(::syscall(SYS_openat, AT_FDCWD, path, flags, 0)));
}
int __open64_2(const char* path, int flags)
{
    return Counted(static_cast<int>(::syscall(SYS_openat, AT_FDCWD, path, flags, 0)));
}
int __openat_2(int folder, const char* path, int flags)
{
    return Counted(static_cast<int>(::syscall(SYS_openat, folder, path, flags, 0)));
}
int __openat64_2(int folder, const char* path, int flags)
{
    return Counted(static_cast<int>(::syscall(SYS_openat, folder, path, flags, 0)));
}
FILE* fopen(const char* path, const char* mode)
{
    return OpenStream("fopen", path, mode);
}
FILE* fopen64(const char* path, const char* mode)
{
    return OpenStream("fopen64", path, mode);
}
}

namespace {

// Watches the file `path` names: opens of it are counted from now on, starting at zero.
void Watch(const std::string& path)
{
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0) << path;
    watchedDevice = info.st_dev;
    watchedInode = info.st_ino;
    opens = 0;
    watching = true;
}

// Half a second of a tone, 16-bit mono at 44100 Hz, as raw bytes in a file.
std::string ToneFile()
{
    WaveFiles::Bytes tone;
    for (int i = 0; i < 22050; ++i)
        WaveFiles::Put16(tone, static_cast<uint16_t>(static_cast<int16_t>(8000 * std::sin(i * 0.07))));
    const std::string raw = SxTest::ScratchPath("tone.raw");
    WaveFiles::WriteFile(raw, tone);
    return raw;
}

// The tone in a file written by ffmpeg with the codec named, of the type the name's extension says.
std::string EncodedWave(const std::string& raw, const char* codec, const char* name)
{
    const std::string path = SxTest::ScratchPath(name);
    const std::string command = "ffmpeg -v error -nostdin -y -f s16le -ar 22050 -ac 1 -i '" + raw + "' -c:a " + codec +
                                " '" + path + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return path;
}

// Every frame of the sound, through a reader (so a file read in place is read to its end).
int64_t ReadThrough(AudioEditor& sound)
{
    std::vector<float> block(4096 * static_cast<size_t>(sound.GetChannels()));
    auto reader = sound.CreateReader();
    int64_t frames = 0;
    for (int n; (n = reader->Read(block.data(), frames, 4096)) > 0;)
        frames += n;
    return frames;
}

} // namespace

TEST(OpenCount, ASoundFileIsOpenedOncePerOpening)
{
    AudioManager manager(false);
    ManagerFileOpener opener(manager);
    AudioEditor::SetFileOpener(&opener);
    const std::string raw = ToneFile();
    struct Case {
        const char* name;
        std::string path;
        bool decodedWhole;
    };
    const Case cases[] = {
        {"16-bit PCM", EncodedWave(raw, "pcm_s16le", "pcm.wav"), false},
        {"IMA ADPCM", EncodedWave(raw, "adpcm_ima_wav", "ima.wav"), true},
        {"MPEG layer 3", EncodedWave(raw, "libmp3lame -b:a 64k", "mp3.wav"), true},
        {"AIFF", EncodedWave(raw, "pcm_s16be", "pcm.aif"), false},
        {"Sun", EncodedWave(raw, "pcm_s16be", "pcm.au"), false},
        // Only the system's media decoding reads FLAC: its trial opening reads the file the manager opened, and
        // the file object it makes reads on from that opening.
        {"FLAC", EncodedWave(raw, "flac", "tone.flac"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Watch(c.path);
        {
            AudioEditor sound(c.path, AudioEditor::StorageMemory, nullptr, true);
            EXPECT_GT(ReadThrough(sound), 20000);
            EXPECT_EQ(dynamic_cast<MemoryStorage*>(sound.GetLinks().front().Get()) != nullptr, c.decodedWhole);
            EXPECT_EQ(opens.load(), 1);

            // A second document of the same file opens it once more: it learns which file the name leads to from
            // that open, and then shares the first one's storage of a file read in place, or decodes it again.
            AudioEditor second(c.path, AudioEditor::StorageMemory, nullptr, true);
            EXPECT_GT(ReadThrough(second), 20000);
            EXPECT_EQ(opens.load(), 2);
        }
        ClipboardSound().CopyFrom(AudioEditor());

        // The format manager's road by name opens the file once too.
        opens = 0;
        PluginPtr<Sap::AudioFile> file(OpenAudioFileWithoutLists(c.path.c_str(), true));
        ASSERT_TRUE(file);
        std::vector<float> block(4096);
        while (file->Read(block.data(), 4096) > 0) {
        }
        EXPECT_EQ(opens.load(), 1);
        watching = false;
    }
    AudioEditor::SetFileOpener(nullptr);
}

// The count is no artefact of the seam: every way this program opens a file is seen.
TEST(OpenCount, TheSeamSeesEveryOpen)
{
    const std::string path = SxTest::ScratchPath("seen.bin");
    WaveFiles::WriteFile(path, WaveFiles::Bytes(100, 7));
    Watch(path);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(WaveFiles::ReadFile(path).size(), 100u); // a C++ stream
    FILE* stream = std::fopen(path.c_str(), "rb");
    ASSERT_NE(stream, nullptr);
    std::fclose(stream);
    File file;
    ASSERT_TRUE(file.Open(path.c_str(), File::OpenRead | File::ShareDenyNone));
    file.Close();
    EXPECT_EQ(opens.load(), 4);
    watching = false;
}
