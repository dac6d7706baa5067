// The CD track saving's fixture: a simulated drive over a generated disc of three audio tracks and a data track,
// the save dialog answered with a chosen folder and naming, and the progress window's lines taken as it ends.
#pragma once

#include "tools/cd/FormCDSaveTracks.h"

#include "components/Bitton.h"
#include "components/FrameFolder.h"
#include "components/FrameFormatSelect.h"
#include "engine/AudioEditor.h"
#include "engine/SXLists.h"
#include "engine/SXRegistry.h"
#include "engine/Texts.h"
#include "formats/AudioManager.h"
#include "formats/SaveFormatList.h"
#include "platform/scsi/SimulatedDrive.h"
#include "platform/system/PosixFile.h"
#include "platform/ui/Dialogs.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/RecordingMessages.h"
#include "tests/support/SettingsFile.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ToolOracle.h"
#include "tools/batch/FormBatchProgress.h"
#include "tools/cd/CDTrackSaving.h"
#include "tools/cd/ScsiFile.h"
#include "tools/common/MainWindowServices.h"
#include "tools/common/SaveAsDialog.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using SxTest::Output;
using SxTest::Quote;
using SxTest::ScratchPath;
using SxTest::Shell;

// Track lengths in sectors (a data track in a second session follows).
const std::vector<int> kTracks = {300, 451, 200};

std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string NewFolder(const std::string& name)
{
    const std::string folder = ScratchPath(name);
    std::filesystem::create_directories(folder);
    return folder + "/";
}

// The folder's entries, sorted.
std::vector<std::string> Entries(const std::string& folder)
{
    std::vector<std::string> names = SxSys::ListFolder(folder);
    std::sort(names.begin(), names.end());
    return names;
}

class Entries_ : public Scsi::TrackList {
public:
    void Add(int control, int track, double start) override { entries.push_back({control, track, start}); }
    struct Entry {
        int control, track;
        double start;
    };
    std::vector<Entry> entries;
};

// Opening a saved file in a sound window, as the main window would.
class Opened : public MainWindowServices {
public:
    Opened() { SetMainWindowServices(this); }
    ~Opened() override { SetMainWindowServices(nullptr); }
    TWaveView* OpenSound(const std::string& path) override
    {
        paths.push_back(path);
        return nullptr;
    }
    std::vector<std::string> paths;
};

// The Save As dialog answering a name and the built-in Wave type's format for 16-bit stereo.
class WaveSaveAs : public SaveAsDialog {
public:
    explicit WaveSaveAs(std::string name, bool accept = true) : name_(std::move(name)), accept_(accept)
    {
        SetSaveAsDialog(this);
    }
    ~WaveSaveAs() override { SetSaveAsDialog(nullptr); }
    bool Run(QWidget*, const Request& request, Answer& answer) override
    {
        ++runs;
        if (!accept_)
            return false;
        answer.name = name_;
        answer.format = FormatForType(BuiltinModuleName, "Wave", nullptr, request.rate, request.channels);
        answer.extension = "wav";
        return answer.format != nullptr;
    }
    int runs = 0;

private:
    std::string name_;
    bool accept_;
};

// What the save dialog is to be answered with.
struct Choice {
    std::string folder;
    int replacement = 0;
    bool overwrite = false;
};

class CDSaving : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!SxTest::HaveTool("sox") || !SxTest::HaveTool("ffprobe"))
            GTEST_SKIP() << "sox or ffprobe is missing";
        disc_ = std::make_shared<Scsi::SimulatedDisc>(Scsi::MakeDisc(kTracks, true));
        drives_.State->Insert(disc_);
        ASSERT_EQ(reader_.SetInterface(Scsi::KindPassThrough), Scsi::StatusOk);
        reader_.ScanDevices();
        ASSERT_EQ(reader_.SelectDevice(0), Scsi::StatusOk);
        reader_.spinUpMilliseconds = 0;
        Entries_ toc;
        ASSERT_EQ(reader_.ReadToc(toc), Scsi::StatusOk);
        ASSERT_EQ(toc.entries.size(), kTracks.size() + 2);
        // As the reader window holds them: the last audio track ends at the first session's end.
        ASSERT_EQ(reader_.FindSessionEnd(toc.entries[2].start, toc.entries[3].start), Scsi::StatusOk);
        for (const Entries_::Entry& e : toc.entries) {
            CDTrackEntry entry;
            entry.Number = e.track;
            entry.Start = e.start;
            entry.Data = (e.control & 0x04) != 0;
            if (e.track != 0xAA) {
                char title[32];
                std::snprintf(title, sizeof title, "%s %02d", entry.Data ? "数据轨" : "曲目", e.track);
                entry.Title = entry.Caption = title;
                entry.Checked = !entry.Data;
            }
            tracks_.push_back(entry);
        }
        owner_.resize(200, 100);
        owner_.show();
    }
    void TearDown() override { GetSaveFormatList(true); }

    // Saves the checked tracks, answering the save dialog with the choice and pressing OK in the progress window
    // once the run is done; `lines` gets the window's lines.
    int Save(const Choice& choice, bool openFiles = false, int checked = -1)
    {
        SxTest::AnswerModal<TCDSaveTracksForm>([choice](TCDSaveTracksForm& form) {
            form.Folder->Folder->setText(QString::fromStdString(choice.folder));
            form.ReplacementCharacter->setCurrentIndex(choice.replacement);
            form.Overwrite->setChecked(choice.overwrite);
            form.Format->SelectFormat(QStringLiteral("Wave (*.wav)"), QString());
            form.ButtonOk->Click();
        });
        lines.clear();
        SxTest::PollUntil(
            [this] {
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (auto* p = dynamic_cast<TBatchProgressForm*>(w);
                        p && p->Ok->isVisibleTo(p) && p->Ok->isEnabled()) {
                        for (int i = 0; i < p->Messages->count(); ++i)
                            lines.push_back(p->Messages->item(i)->text().toStdString());
                        p->Ok->Click();
                        return true;
                    }
                return false;
            },
            5);
        if (checked < 0)
            checked = static_cast<int>(std::count_if(tracks_.begin(), tracks_.end(),
                                                     [](const CDTrackEntry& t) { return t.Checked && !t.Data; }));
        return SaveCDTracks(&owner_, reader_, tracks_, disc_fields, checked, openFiles);
    }

    // The disc's 16-bit stereo bytes from one track start to the next entry's start.
    std::string Slice(size_t track) const
    {
        const auto sector = [this](size_t i) { return static_cast<size_t>(tracks_[i].Start * 75 + 0.5) - 150; };
        return disc_->Audio.size() < sector(track + 1) * 2352
                   ? std::string()
                   : std::string(reinterpret_cast<const char*>(disc_->Audio.data()) + sector(track) * 2352,
                                 (sector(track + 1) - sector(track)) * 2352);
    }

    // The file's samples as sox decodes them, 16-bit little-endian.
    static std::string Samples(const std::string& path)
    {
        const std::string raw = ScratchPath("decoded.raw");
        EXPECT_TRUE(Shell("sox " + Quote(path) + " -t raw -e signed -b 16 -L " + Quote(raw)));
        return ReadBytes(raw);
    }

    static std::map<std::string, std::string> Tags(const std::string& path)
    {
        std::map<std::string, std::string> tags;
        std::stringstream out(Output("ffprobe -v quiet -show_entries format_tags -of default=nw=1 " + Quote(path)));
        for (std::string line; std::getline(out, line);)
            if (line.rfind("TAG:", 0) == 0 && line.find('=') != std::string::npos)
                tags[line.substr(4, line.find('=') - 4)] = line.substr(line.find('=') + 1);
        return tags;
    }

    void Blocks(int sectors, int overlap, int jitter)
    {
        ASSERT_EQ(reader_.SetSectorsPerRead(sectors), Scsi::StatusOk);
        ASSERT_EQ(reader_.SetOverlap(overlap), Scsi::StatusOk);
        drives_.State->Jitter = jitter;
        drives_.State->Jitters = Scsi::JitterMode::Rereads;
        reader_.SetSpeed(5632); // as the reader window does before saving: the drive seeks afresh
    }

    AudioManager formats_{false};
    Scsi::SimulatedDrives drives_;
    std::shared_ptr<Scsi::SimulatedDisc> disc_;
    Scsi::ScsiFile reader_;
    std::vector<CDTrackEntry> tracks_;
    CDDiscFields disc_fields;
    QWidget owner_;
    std::vector<std::string> lines;
};

} // namespace
