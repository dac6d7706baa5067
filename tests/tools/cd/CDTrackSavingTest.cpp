// Saving a CD's tracks and time ranges from a simulated drive over a generated disc: every saved track bit-identical
// to its slice of the disc (also with the drive landing its re-reads off and overlapped reads), a failing sector
// failing its track only, tags read back by ffprobe, names cleaned and made unique within a run, an existing target
// kept with overwrite off, a range with a cue at each track start and the frame count of its length, a range over a
// data track refused; the names, tags and cues without a window; the save dialog's settings read back with SQLite.
#include "CDSavingFixture.h"

#include <gtest/gtest.h>

namespace {

TEST_F(CDSaving, EveryTrackIsBitIdenticalToItsSliceAlsoWithJitterAndOverlap)
{
    const auto check = [this](const std::string& folder, size_t t, const std::string& what) {
        const std::string path = folder + "曲目 0" + std::to_string(t + 1) + ".wav";
        EXPECT_EQ(Output("soxi -r " + Quote(path)) + Output("soxi -c " + Quote(path)) +
                      Output("soxi -b " + Quote(path)),
                  "44100\n2\n16\n");
        const std::string expected = Slice(t);
        ASSERT_EQ(expected.size(), size_t(kTracks[t]) * 2352);
        EXPECT_TRUE(Samples(path) == expected) << "track " << t + 1 << " " << what;
        EXPECT_FALSE(tracks_[t].Checked);
    };
    // All three in one run, each opened for editing.
    Blocks(12, 3, 0);
    const std::string folder = NewFolder("bits");
    Opened opened;
    ASSERT_EQ(Save({folder, 0, false}, true), 3);
    EXPECT_EQ(Entries(folder), (std::vector<std::string>{"曲目 01.wav", "曲目 02.wav", "曲目 03.wav"}));
    for (size_t t = 0; t < kTracks.size(); ++t)
        check(folder, t, "in one run");
    EXPECT_EQ(opened.paths,
              (std::vector<std::string>{folder + "曲目 01.wav", folder + "曲目 02.wav", folder + "曲目 03.wav"}));
    EXPECT_EQ(lines.back(), "错误：0，警告：0");

    // A drive landing its re-reads up to k frames off, with overlapped reads: each track saved as the reader window
    // saves it, after applying the drive settings (which makes the drive seek afresh). The first read of a range has
    // nothing to be matched against, so a drive that lands it off cannot be corrected.
    struct Case {
        int sectors, overlap, jitter;
    };
    const Case cases[] = {{12, 3, 20}, {27, 5, 400}, {6, 1, 1}};
    int run = 0;
    for (const Case& c : cases)
        for (size_t t = 0; t < kTracks.size(); ++t) {
            for (CDTrackEntry& entry : tracks_)
                entry.Checked = false;
            tracks_[t].Checked = true;
            Blocks(c.sectors, c.overlap, c.jitter);
            const std::string each = NewFolder("jitter" + std::to_string(run++));
            ASSERT_EQ(Save({each, 0, false}), 1);
            check(each, t,
                  std::to_string(c.sectors) + "/" + std::to_string(c.overlap) + " jitter " + std::to_string(c.jitter));
        }
    EXPECT_GT(*std::max_element(drives_.State->ReadJitters.begin(), drives_.State->ReadJitters.end()), 100);
}

// The second track's failing sector fails that track in read mode 1: an error line, no file, no temporary file, and
// the track stays checked; the first and third are saved and the summary counts two.
TEST_F(CDSaving, AFailingSectorFailsItsTrackOnlyAndKeepsItChecked)
{
    Blocks(12, 3, 0);
    const int64_t bad = static_cast<int64_t>(tracks_[1].Start * 75 + 0.5) + 200;
    drives_.State->BadSectors[bad] = -1;
    const std::string folder = NewFolder("failing");
    EXPECT_EQ(Save({folder, 0, false}), 2);
    EXPECT_FALSE(tracks_[0].Checked);
    EXPECT_TRUE(tracks_[1].Checked);
    EXPECT_FALSE(tracks_[2].Checked);
    EXPECT_EQ(Entries(folder), (std::vector<std::string>{"曲目 01.wav", "曲目 03.wav"}));
    EXPECT_TRUE(Samples(folder + "曲目 03.wav") == Slice(2));
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "曲目 02.wav: " + std::string(StatusText(Serr::StatusCannotRead))),
              lines.end())
        << testing::PrintToString(lines);
    EXPECT_EQ(lines[lines.size() - 2], "已处理：完成 2 ，总数 3。");
    EXPECT_EQ(lines.back(), "错误：1，警告：0");
}

// Tags from the disc's fields and the stored titles (not the captions), read back by ffprobe; captions with "/" and
// ":" give names with the chosen character; equal and empty captions give files of their own.
TEST_F(CDSaving, TagsNamesAndUniquePaths)
{
    Blocks(12, 3, 0);
    disc_fields = {"Band / Album", "1999", "Rock"};
    tracks_[0].Title = "Singer / Song";
    tracks_[0].Caption = "01 Singer / Song: live";
    tracks_[1].Title = "Plain";
    tracks_[1].Caption = "Same";
    tracks_[2].Title = "";
    tracks_[2].Caption = "Same";
    const std::string folder = NewFolder("tags");
    ASSERT_EQ(Save({folder, 1, false}), 3);
    EXPECT_EQ(Entries(folder), (std::vector<std::string>{"01 Singer _ Song_ live.wav", "Same 03.wav", "Same.wav"}));
    const std::map<std::string, std::string> first = Tags(folder + "01 Singer _ Song_ live.wav");
    EXPECT_EQ(first, (std::map<std::string, std::string>{{"album", "Album"},
                                                         {"artist", "Singer"},
                                                         {"title", "Song"},
                                                         {"track", "1"},
                                                         {"genre", "Rock"},
                                                         {"date", "1999"}}));
    const std::map<std::string, std::string> second = Tags(folder + "Same.wav");
    EXPECT_EQ(second.at("artist"), "Band");
    EXPECT_EQ(second.at("title"), "Plain");
    EXPECT_EQ(second.at("track"), "2");
    const std::map<std::string, std::string> third = Tags(folder + "Same 03.wav");
    EXPECT_EQ(third.count("title"), 0u);
    EXPECT_EQ(third.at("track"), "3");

    // A replacement of ":" and "/" by each of the four choices.
    const char replaced[] = {'-', '_', ' ', '~'};
    for (int r = 0; r < 4; ++r) {
        for (CDTrackEntry& t : tracks_)
            t.Checked = false;
        tracks_[2].Checked = true;
        tracks_[2].Caption = "a/b:c";
        const std::string each = NewFolder("replaced" + std::to_string(r));
        ASSERT_EQ(Save({each, r, false}), 1);
        EXPECT_EQ(Entries(each),
                  (std::vector<std::string>{std::string("a") + replaced[r] + "b" + replaced[r] + "c.wav"}));
    }
}

// An existing target with overwrite off is reported with text 174 and kept; the other tracks are saved. With
// overwrite on it is replaced.
TEST_F(CDSaving, AnExistingTargetIsReportedAndKeptWhileTheOthersAreSaved)
{
    Blocks(12, 3, 0);
    const std::string folder = NewFolder("existing");
    std::ofstream(folder + "曲目 02.wav") << "keep";
    EXPECT_EQ(Save({folder, 0, false}), 2);
    EXPECT_EQ(ReadBytes(folder + "曲目 02.wav"), "keep");
    EXPECT_TRUE(tracks_[1].Checked);
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "曲目 02.wav: \"曲目 02.wav\": " + std::string(InterfaceText(Text::FileExistsNotOverwritten))),
              lines.end())
        << testing::PrintToString(lines);
    EXPECT_EQ(Entries(folder).size(), 3u);

    EXPECT_EQ(Save({folder, 0, true}), 1);
    EXPECT_TRUE(Samples(folder + "曲目 02.wav") == Slice(1));
    EXPECT_EQ(Entries(folder).size(), 3u);
}

// A run cancelled in the middle of a track leaves the old file of that name as it was and no partial or temporary
// file, reports no error, and keeps the track checked.
TEST_F(CDSaving, ACancelDuringATrackLeavesTheOldFileAndNoTemporaryFile)
{
    Blocks(12, 3, 0);
    const std::string folder = NewFolder("cancelled");
    std::ofstream(folder + "曲目 02.wav") << "old";
    for (CDTrackEntry& t : tracks_)
        t.Checked = false;
    tracks_[1].Checked = true;
    int reads = 0;
    drives_.State->Reply = [&reads](Scsi::CommandBlock& block) {
        if (block.Cdb[0] == 0xBE && ++reads == 10)
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* progress = dynamic_cast<TBatchProgressForm*>(w))
                    progress->Cancel->Click();
        return false; // the drive answers
    };
    EXPECT_EQ(Save({folder, 0, true}), 0);
    drives_.State->Reply = nullptr;
    EXPECT_GE(reads, 10);
    EXPECT_EQ(ReadBytes(folder + "曲目 02.wav"), "old");
    EXPECT_EQ(Entries(folder), std::vector<std::string>{"曲目 02.wav"});
    EXPECT_TRUE(tracks_[1].Checked);
    EXPECT_EQ(lines.back(), "错误：0，警告：0");
}

// A dialog closed with Cancel saves nothing.
TEST_F(CDSaving, CancelSavesNothing)
{
    SxTest::AnswerModal<TCDSaveTracksForm>([](TCDSaveTracksForm& form) { form.ButtonCancel->Click(); });
    EXPECT_EQ(SaveCDTracks(&owner_, reader_, tracks_, disc_fields, 3, false), 0);
    EXPECT_TRUE(tracks_[0].Checked);
}

// A range from inside track 1 to inside track 3: cues at the starts of tracks 2 and 3 named by their captions, the
// frame count of its length, the samples of the disc, the disc's information without title and track number.
TEST_F(CDSaving, ARangeHasACueAtEachTrackStartAndTheFramesOfItsLength)
{
    Blocks(12, 3, 20);
    disc_fields = {"Band / Album", "2001", ""};
    tracks_[1].Caption = "02 Second";
    const double from = tracks_[0].Start + 1.0;
    const double to = tracks_[2].Start + 1.0;
    const std::string path = ScratchPath("range.wav");
    WaveSaveAs dialog(path);
    Opened opened;
    SxTest::RecordingMessages messages;
    ASSERT_TRUE(SaveCDRange(&owner_, reader_, tracks_, disc_fields, from, to, true));
    EXPECT_EQ(opened.paths, std::vector<std::string>{path});
    const int64_t frames = static_cast<int64_t>(44100 * (to - from) + 0.5);
    EXPECT_EQ(std::stoll("0" + Output("soxi -s " + Quote(path))), frames);
    const auto first = static_cast<size_t>(static_cast<int64_t>(from * 44100 + 0.5) - 150 * 588) * 4;
    EXPECT_TRUE(Samples(path) == std::string(reinterpret_cast<const char*>(disc_->Audio.data()) + first,
                                             static_cast<size_t>(frames) * 4));

    ManagerFileOpener opener(formats_);
    AudioEditor::SetFileOpener(&opener);
    {
        AudioEditor sound(path, AudioEditor::StorageMemory, nullptr, true);
        ASSERT_EQ(sound.Cues().count, 2);
        SXCueList cues(sound.Cues());
        cues.Sort();
        EXPECT_STREQ(cues.At(0)->name, "02 Second");
        EXPECT_EQ(static_cast<int64_t>(cues.At(0)->position * 44100 + 0.5),
                  static_cast<int64_t>((tracks_[1].Start - from) * 44100 + 0.5));
        EXPECT_STREQ(cues.At(1)->name, "曲目 03");
        EXPECT_EQ(static_cast<int64_t>(cues.At(1)->position * 44100 + 0.5),
                  static_cast<int64_t>((tracks_[2].Start - from) * 44100 + 0.5));
    }
    AudioEditor::SetFileOpener(nullptr);
    const std::map<std::string, std::string> tags = Tags(path);
    EXPECT_EQ(tags, (std::map<std::string, std::string>{{"album", "Album"}, {"artist", "Band"}, {"date", "2001"}}));
    EXPECT_TRUE(messages.errors.empty());
}

// A range that holds the data track's start is refused with the message and asks for no name; one that starts inside
// the data track holds none; a cancelled Save As writes nothing.
TEST_F(CDSaving, ARangeOverADataTrackIsRefused)
{
    const CDTrackEntry& data = tracks_[3];
    ASSERT_TRUE(data.Data);
    struct Case {
        double from, to;
        bool holds;
    } cases[] = {
        {tracks_[2].Start, data.Start + 1, true},
        {data.Start, data.Start + 1, true},
        {data.Start + 0.5, tracks_[4].Start, false},
        {tracks_[0].Start, data.Start, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RangeHoldsDataTrack(tracks_, c.from, c.to), c.holds) << c.from << "-" << c.to;

    ScriptedMessageSink boxes;
    WaveSaveAs dialog(ScratchPath("refused.wav"));
    EXPECT_FALSE(SaveCDRange(&owner_, reader_, tracks_, disc_fields, tracks_[2].Start, data.Start + 1, false));
    ASSERT_EQ(boxes.Shown.size(), 1u);
    EXPECT_EQ(boxes.Shown[0].Text, "无法读取音频，在内部包含数据轨迹。");
    EXPECT_EQ(dialog.runs, 0);

    WaveSaveAs cancelled(ScratchPath("cancelled.wav"), false);
    EXPECT_FALSE(SaveCDRange(&owner_, reader_, tracks_, disc_fields, tracks_[0].Start, tracks_[1].Start, false));
    EXPECT_EQ(cancelled.runs, 1);
    EXPECT_FALSE(std::filesystem::exists(ScratchPath("cancelled.wav")));
}

// The dialog's settings: written under "CD Reader"\"CDSaveTracksForm" on OK only, and read by the next dialog.
TEST_F(CDSaving, TheDialogsSettingsAreWrittenOnOkAndReadBack)
{
    const std::vector<std::string> key = {"CD Reader", "CDSaveTracksForm"};
    const std::string folder = NewFolder("settings");
    SXRegistry("CD Reader", "CDSaveTracksForm").ClearKey(); // what the saving tests stored
    {
        TCDSaveTracksForm form(nullptr);
        EXPECT_EQ(form.windowTitle().toStdString(), "保存 CD 曲目");
        ASSERT_EQ(form.ReplacementCharacter->count(), 4);
        EXPECT_EQ(form.ReplacementCharacter->itemText(2).toStdString(), "  (空格)");
        form.Folder->Folder->setText(QString::fromStdString(folder));
        form.ReplacementCharacter->setCurrentIndex(3);
        form.SetModalResult(mrCancel);
    }
    EXPECT_TRUE(SettingsFile::Values(key).empty());
    {
        TCDSaveTracksForm form(nullptr);
        form.Folder->Folder->setText(QString::fromStdString(folder));
        form.ReplacementCharacter->setCurrentIndex(3);
        form.Overwrite->setChecked(true);
        form.Format->SelectFormat(QStringLiteral("MPEG Audio (*.mp3)"), QString());
        form.SetModalResult(mrOk);
        ASSERT_TRUE(form.CloseQuery());
        EXPECT_EQ(form.ChosenFolder(), folder);
        EXPECT_EQ(form.ChosenReplacement(), '~');
        EXPECT_EQ(form.ChosenExtension(), "mp3");
        form.KeepSettings(); // as the save command does after OK
    }
    EXPECT_EQ(SettingsFile::Text(key, "Folder"), folder);
    EXPECT_EQ(SettingsFile::Values(key).at("ReplacementCharacter"),
              std::make_pair(int{Registry::TypeDword}, std::string("\x03\0\0\0", 4)));
    EXPECT_EQ(SettingsFile::Text(key, "SaveType"), "MPEG Audio (*.mp3)");
    EXPECT_EQ(SettingsFile::Text(key, "Overwrite"), "1");
    {
        TCDSaveTracksForm form(nullptr);
        EXPECT_EQ(form.Folder->Folder->text().toStdString(), folder);
        EXPECT_EQ(form.ReplacementCharacter->currentIndex(), 3);
        EXPECT_TRUE(form.Overwrite->isChecked());
        EXPECT_EQ(form.Format->SaveType->currentText().toStdString(), "MPEG Audio (*.mp3)");
        // An empty folder is refused and keeps the dialog open.
        ScriptedMessageSink boxes;
        form.Folder->Folder->setText(QString());
        form.SetModalResult(mrOk);
        EXPECT_FALSE(form.CloseQuery());
        form.SetModalResult(mrCancel);
    }
    if (const char* shots = std::getenv("SX_SHOT_DIR")) {
        TCDSaveTracksForm form(nullptr);
        form.show();
        QApplication::processEvents();
        form.grab().save(QString::fromLocal8Bit(shots) + "/cd-save-tracks.png");
        form.SetModalResult(mrCancel);
    }
}

// Names, tags and cues without a window.
TEST(CDTrackNames, ArtistTitleSplitsAndFileNames)
{
    struct Split {
        const char *album, *title, *outAlbum, *outTitle, *outArtist;
    } splits[] = {
        {"Band / Album", "Singer / Song", "Album", "Song", "Singer"},
        {"Band / Album", "Song", "Album", "Song", "Band"},
        {"Album", "Singer / Song", "Album", "Song", "Singer"},
        {"Album", "Song", "Album", "Song", ""},
        {"A / B / C", "x / y / z", "B / C", "y / z", "x"},
        {"Band/Album", "Singer/Song", "Band/Album", "Singer/Song", ""},
        {"", "", "", "", ""},
    };
    for (const Split& s : splits) {
        std::string album = "old", title = "old", artist = "old";
        SplitArtistTitle(s.album, s.title, album, title, artist);
        EXPECT_EQ(album + "|" + title + "|" + artist, std::string(s.outAlbum) + "|" + s.outTitle + "|" + s.outArtist)
            << s.album << " + " << s.title;
    }

    std::string text = std::string("a<b>c\\d/e:f|g\"h*i?j") + '\x01' + "\x7f" + "é";
    EXPECT_EQ(ReplaceBadFileNameChars(text, '_'), static_cast<int>(text.size()));
    EXPECT_EQ(text, "a_b_c_d_e_f_g_h_i_j_\x7f"
                    "é");

    // Within one run: equal captions get the track number, a caption that leaves no name gets the number, nothing
    // leaves the folder, and a long caption is cut to what a file name may hold (not inside a character).
    TrackFileNames names("/music/cd", "flac", '-');
    const auto entry = [](int number, std::string caption) {
        CDTrackEntry e;
        e.Number = number;
        e.Caption = std::move(caption);
        return e;
    };
    EXPECT_EQ(names.PathFor(entry(1, "Intro")), "/music/cd/Intro.flac");
    EXPECT_EQ(names.PathFor(entry(2, "Intro")), "/music/cd/Intro 02.flac");
    EXPECT_EQ(names.PathFor(entry(3, "")), "/music/cd/03.flac");
    EXPECT_EQ(names.PathFor(entry(4, "")), "/music/cd/04.flac");
    EXPECT_EQ(names.PathFor(entry(5, "..")), "/music/cd/05.flac");
    EXPECT_EQ(names.PathFor(entry(6, "../../etc/x")), "/music/cd/..-..-etc-x.flac");
    EXPECT_EQ(names.PathFor(entry(7, "Intro 02")), "/music/cd/Intro 02 07.flac");
    EXPECT_EQ(names.PathFor(entry(8, "03")), "/music/cd/03 08.flac");
    const std::string longName = names.PathFor(entry(9, std::string(100, 'x') + std::string(200, '\xe4')));
    const std::string file = longName.substr(10);
    EXPECT_LE(file.size(), 255u);
    EXPECT_EQ(file.substr(file.size() - 5), ".flac");
    TrackFileNames bare("/music/", "", ' ');
    EXPECT_EQ(bare.PathFor(entry(1, ".")), "/music/01");
    TrackFileNames unicode("/m", "wav", '-');
    const std::string cut = unicode.PathFor(entry(1, std::string(300, 'a').substr(0, 250) + "曲目曲目"));
    EXPECT_EQ(cut, "/m/" + std::string(250, 'a') + ".wav"); // "曲" would not fit whole

    // Tags: the title's artist wins, empty genre and date stay out, a second track carries nothing of the first.
    SXInfoList info;
    CDTrackEntry first = entry(1, "01 Caption");
    first.Title = "Singer / Song";
    SetTrackInfo({"Band / Album", "", ""}, first, info);
    EXPECT_STREQ(info.Get(Sap::InfoArtist), "Singer");
    EXPECT_STREQ(info.Get(Sap::InfoTitle), "Song");
    EXPECT_STREQ(info.Get(Sap::InfoTrack), "1");
    EXPECT_EQ(info.Get(Sap::InfoGenre), nullptr);
    CDTrackEntry second = entry(12, "x");
    SetTrackInfo({"Album", "1970", "Jazz"}, second, info);
    EXPECT_EQ(info.Get(Sap::InfoArtist), nullptr);
    EXPECT_EQ(info.Get(Sap::InfoTitle), nullptr);
    EXPECT_STREQ(info.Get(Sap::InfoAlbum), "Album");
    EXPECT_STREQ(info.Get(Sap::InfoTrack), "12");
    EXPECT_STREQ(info.Get(Sap::InfoGenre), "Jazz");
    EXPECT_STREQ(info.Get(Sap::InfoDate), "1970");

    // Range cues: a start within a thousandth before the range counts (at 0), the range's end and the lead-out
    // do not.
    std::vector<CDTrackEntry> tracks = {entry(1, "One"), entry(2, ""), entry(3, "Three"), entry(0xAA, "")};
    tracks[0].Start = 2.0;
    tracks[1].Start = 10.0;
    tracks[1].Title = "Two";
    tracks[2].Start = 20.0;
    tracks[3].Start = 30.0;
    SXCueList cues;
    MakeRangeCues(tracks, 10.0005, 30.0, cues);
    ASSERT_EQ(cues.count, 2);
    EXPECT_STREQ(cues.At(0)->name, "Two");
    EXPECT_DOUBLE_EQ(cues.At(0)->position, 0.0);
    EXPECT_STREQ(cues.At(1)->name, "Three");
    EXPECT_NEAR(cues.At(1)->position, 9.9995, 1e-9);
    cues.Clear();
    MakeRangeCues(tracks, 2.5, 20.0, cues);
    ASSERT_EQ(cues.count, 1);
    EXPECT_STREQ(cues.At(0)->name, "Two");
}

} // namespace
