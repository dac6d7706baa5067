// Every writer that replaces a file whole (a text file such as the keyboard file, a cue sheet, the settings backup, a
// saved sound, a batch output, a split piece, a merged file, a CD track), over a target that is a symbolic link, a
// chain of links or a link to no file yet: each link stays a link and the file the links name holds the new content,
// with that file's permissions (a new one: what the file-creation mask allows; the settings backup stays private);
// over a file with the set-user-ID, set-group-ID or sticky bit: the new file has its permission bits alone. Over a
// file nobody may write, a named pipe or a link to one, every writer refuses with its usual message and leaves the
// target, and its folder, as they were. The test lives with the CD reader's, whose program links every tool that
// writes.
#include "CDSavingFixture.h"

#include "engine/CueSheet.h"
#include "engine/EngineMessages.h"
#include "engine/File.h"
#include "engine/Options.h"
#include "engine/SaveSound.h"
#include "engine/SettingsBackup.h"
#include "formats/ManagerSaveTypes.h"
#include "plugins/PluginManager.h"
#include "tests/engine/SoundFixtures.h"
#include "tests/tools/batch/BatchFixtures.h"
#include "tools/batch/BatchRun.h"
#include "tools/cues/MergeFiles.h"
#include "tools/cues/SplitFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

// What a writer puts in a file: a text, or a sound of so many frames.
struct Content {
    std::string text;
    int64_t frames = -1;
};

// One writer: the name it gives its file in a folder, how it writes there, what the file then holds, the message it
// gives when it refuses a target (empty: its callers give theirs) and the mode its file always has (0: as the file
// replaced or the file-creation mask make it).
struct Writer {
    const char* what;
    std::string name;
    std::function<bool(const std::string& path)> write;
    Content content;
    std::string refusal;
    mode_t mode = 0;
};

// The target as a case sets it up: the path the writer is given, the file that must then hold the new content, and
// the links on the way, which must stay links.
struct Target {
    std::string path;
    std::string named;
    std::vector<std::string> links;
};

mode_t PermissionsOf(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

mode_t CurrentMask()
{
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return mask;
}

void WriteOld(const std::string& path, mode_t mode)
{
    std::ofstream(path) << "old";
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

// A named pipe of mode 0644, whatever the file-creation mask.
void MakePipe(const std::string& path)
{
    ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0) << path;
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0) << path;
}

class ReplacedFiles : public CDSaving {
protected:
    void SetUp() override
    {
        CDSaving::SetUp();
        if (IsSkipped())
            return;
        AudioEditor::SetFileOpener(&opener_);
        SetSaveFileTypes(&saveTypes_);
        Options.UseCueFile = false;
        SXRegistry("Options").WriteInteger("UndoLevels", 15);
    }
    void TearDown() override
    {
        SetSaveFileTypes(nullptr);
        AudioEditor::SetFileOpener(nullptr);
        CDSaving::TearDown();
    }

    // A 16-bit stereo tone of 0.1 s at 44100 Hz, made by sox.
    static std::string Tone(const std::string& path)
    {
        fs::create_directories(fs::path(path).parent_path());
        EXPECT_TRUE(Shell("sox -n -r 44100 -c 2 -b 16 " + Quote(path) + " synth 0.1 sine 300"));
        return path;
    }

    // Everything the writers said: boxes, lines of a batch or of the CD saving's progress window, statuses.
    std::string Said() const
    {
        std::string text;
        for (const std::vector<std::string>* list : {&messages_.errors, &lines, &said_})
            for (const std::string& line : *list)
                text += line + "\n";
        return text;
    }
    void ForgetSaid()
    {
        messages_.errors.clear();
        lines.clear();
        said_.clear();
    }

    std::vector<Writer> Writers()
    {
        SXCueList cues;
        Sap::Cue cue{0.5, const_cast<char*>("一"), const_cast<char*>("")};
        cues.Add(&cue);
        const std::string sheet = CueSheetText(cues, "", "");
        const std::string tone = Tone(ScratchPath("sources") + "/tone.wav");
        const std::string backup = fs::path(tone).parent_path().string() + "/settings.sxs";
        EXPECT_GT(BackupSettings(backup.c_str()), 0);
        const std::string cannotCreate = ::StatusText(Serr::StatusCannotCreate);
        return {
            {"text file",
             "keys.txt",
             [](const std::string& path) { return ReplaceFileWithText(path, "new\r\n"); },
             {"new\r\n"},
             ""},
            {"cue sheet",
             "sound.cue",
             [cues](const std::string& path) { return WriteCueSheetFile(cues, "", "", path, true); },
             {sheet},
             InterfaceText(Text::CannotCreateCueFile)},
            {"settings backup",
             "settings.sxs",
             [](const std::string& path) { return BackupSettings(path.c_str()) > 0; },
             {ReadBytes(backup)},
             "",
             0600},
            {"saved sound",
             "saved.wav",
             [this](const std::string& path) {
                 AudioEditor sound;
                 SoundFixtures::MakeSound(sound, 1, 8000, {{3000, 0.25f}});
                 PluginPtr<Sap::Format> format(FormatForType(BuiltinModuleName, "Wave", nullptr, 8000, 1));
                 const int status = format ? SaveSoundAs(sound, path.c_str(), format.get(), false) : -1;
                 if (status > 0)
                     said_.push_back(::StatusText(status)); // as the command that saves shows it
                 return status == Serr::StatusOk;
             },
             {"", 3000},
             ::StatusText(Serr::StatusTargetInUse)},
            {"batch output",
             "tone.wav",
             [this, tone](const std::string& path) {
                 BatchSettings settings; // no steps: the source saved again
                 settings.naming = {true, fs::path(path).parent_path().string(), false, ""};
                 settings.overwrite = true;
                 BatchTest::RecordingReport report;
                 const int done = BatchRun(settings, report, nullptr).ProcessFiles({tone}, false);
                 said_.push_back(report.Text());
                 return done == 1;
             },
             {"", 4410},
             cannotCreate},
            {"split piece",
             "piece1.wav",
             [tone](const std::string& path) {
                 AudioEditor sound(tone, AudioEditor::StorageMemory, nullptr, true);
                 SplitRequest request;
                 request.folder = fs::path(path).parent_path().string();
                 request.pattern = "piece#";
                 request.hashes = 1;
                 request.overwrite = true;
                 return SplitSound(sound, request) == 1;
             },
             {"", 4410},
             cannotCreate},
            {"merged file",
             "merged.wav",
             [this, tone](const std::string& path) {
                 PluginPtr<Sap::AudioFile> file;
                 PluginPtr<Sap::Format> format;
                 if (!MakeCDWaveWriter(file, format))
                     return false;
                 MergeRequest request;
                 request.files = {tone, tone};
                 request.output = path;
                 request.format = format.get();
                 SXCueList merged;
                 return MergeFiles(request, merged);
             },
             {"", 8820},
             cannotCreate},
            {"CD track",
             "曲目 01.wav",
             [this](const std::string& path) {
                 for (CDTrackEntry& entry : tracks_)
                     entry.Checked = entry.Number == 1;
                 return Save({fs::path(path).parent_path().string() + "/", 0, true}, false, 1) == 1;
             },
             {"", int64_t{kTracks[0]} * 588},
             cannotCreate},
        };
    }

    ManagerFileOpener opener_{formats_};
    ManagerSaveTypes saveTypes_;
    SxTest::RecordingMessages messages_;
    std::vector<std::string> said_;
};

TEST_F(ReplacedFiles, EveryWriterFollowsLinksLeavesTheSpecialModeBitsBehindAndRefusesWhatSavingASoundRefuses)
{
    Blocks(12, 3, 0);
    const mode_t fresh = 0666 & ~CurrentMask();
    struct Case {
        const char* what;
        std::function<Target(const std::string& root, const std::string& name)> make;
        mode_t expected;
        bool refused = false; // the target is left as it was
    };
    const Case cases[] = {
        {"a link to a file elsewhere",
         [](const std::string& root, const std::string& name) {
             const std::string named = root + "/elsewhere/" + name;
             WriteOld(named, 0640);
             fs::create_symlink(named, root + "/out/" + name);
             return Target{root + "/out/" + name, named, {root + "/out/" + name}};
         },
         0640},
        {"a chain of links, the last one relative",
         [](const std::string& root, const std::string& name) {
             const std::string named = root + "/elsewhere/" + name;
             WriteOld(named, 0604);
             fs::create_symlink("../elsewhere/" + name, root + "/middle/" + name);
             fs::create_symlink(root + "/middle/" + name, root + "/out/" + name);
             return Target{root + "/out/" + name, named, {root + "/out/" + name, root + "/middle/" + name}};
         },
         0604},
        {"a link to no file yet",
         [](const std::string& root, const std::string& name) {
             const std::string named = root + "/elsewhere/new " + name;
             fs::create_symlink(named, root + "/out/" + name);
             return Target{root + "/out/" + name, named, {root + "/out/" + name}};
         },
         fresh},
        {"a set-user-ID file",
         [](const std::string& root, const std::string& name) {
             WriteOld(root + "/out/" + name, 04755);
             return Target{root + "/out/" + name, root + "/out/" + name, {}};
         },
         0755},
        {"a set-group-ID file",
         [](const std::string& root, const std::string& name) {
             WriteOld(root + "/out/" + name, 02755);
             return Target{root + "/out/" + name, root + "/out/" + name, {}};
         },
         0755},
        {"a sticky file",
         [](const std::string& root, const std::string& name) {
             WriteOld(root + "/out/" + name, 01755);
             return Target{root + "/out/" + name, root + "/out/" + name, {}};
         },
         0755},
        {"a file nobody may write",
         [](const std::string& root, const std::string& name) {
             WriteOld(root + "/out/" + name, 0444);
             return Target{root + "/out/" + name, root + "/out/" + name, {}};
         },
         0444, true},
        {"a named pipe",
         [](const std::string& root, const std::string& name) {
             MakePipe(root + "/out/" + name);
             return Target{root + "/out/" + name, root + "/out/" + name, {}};
         },
         0644, true},
        {"a link to a named pipe",
         [](const std::string& root, const std::string& name) {
             const std::string named = root + "/elsewhere/" + name;
             MakePipe(named);
             fs::create_symlink(named, root + "/out/" + name);
             return Target{root + "/out/" + name, named, {root + "/out/" + name}};
         },
         0644, true},
    };
    int n = 0;
    for (const Writer& writer : Writers())
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(writer.what) + " over " + c.what);
            const std::string root = ScratchPath("replaced" + std::to_string(n++));
            for (const char* folder : {"/out", "/middle", "/elsewhere"})
                fs::create_directories(root + folder);
            const Target target = c.make(root, writer.name);
            const fs::file_type kind = fs::symlink_status(target.named).type();
            ForgetSaid();
            EXPECT_EQ(writer.write(target.path), !c.refused) << Said();
            for (const std::string& link : target.links)
                EXPECT_TRUE(fs::is_symlink(link)) << link;
            if (c.refused) {
                // What the target was it still is; a writer whose callers speak for it says nothing itself.
                EXPECT_EQ(fs::symlink_status(target.named).type(), kind);
                if (kind == fs::file_type::regular) {
                    EXPECT_EQ(ReadBytes(target.named), "old");
                }
                EXPECT_EQ(PermissionsOf(target.named), c.expected) << std::oct << PermissionsOf(target.named);
                if (writer.refusal.empty())
                    EXPECT_EQ(Said(), "");
                else
                    EXPECT_NE(Said().find(writer.refusal), std::string::npos) << Said();
            } else if (fs::is_regular_file(fs::symlink_status(target.named))) {
                if (writer.content.frames < 0)
                    EXPECT_EQ(ReadBytes(target.named), writer.content.text);
                else
                    EXPECT_EQ(Output("soxi -s " + Quote(target.named)), std::to_string(writer.content.frames) + "\n");
                const mode_t expected = writer.mode != 0 ? writer.mode : c.expected;
                EXPECT_EQ(PermissionsOf(target.named), expected) << std::oct << PermissionsOf(target.named);
            } else {
                ADD_FAILURE() << target.named << " was not made";
            }
            // Nothing is left beside the links or the file: no temporary file, no copy.
            for (const char* folder : {"/out", "/middle", "/elsewhere"})
                for (const auto& entry : fs::directory_iterator(root + folder))
                    EXPECT_TRUE(entry.path() == target.named ||
                                std::find(target.links.begin(), target.links.end(), entry.path()) != target.links.end())
                        << entry.path();
        }
}

} // namespace
