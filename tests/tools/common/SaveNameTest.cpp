/*
 * Checks AskSaveName against a dialog object that answers at once, so no window opens. Each test
 * puts an Answering on the stack, which makes itself the current save dialog, then calls
 * AskSaveName and compares the recorded request, the returned answer and the folder variable with
 * what is expected. The folder goes in as the starting place and comes out as the folder of the
 * saved name. Options is global and shared by the tests, so those that check folders first set the
 * fields they rely on.
 */
#include "tools/common/SaveName.h"
#include "engine/Options.h"
#include "engine/Texts.h"
#include "tools/common/SaveAsDialog.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// A dialog that records what it was asked and answers a fixed name and type extension (or cancels).
class Answering : public SaveAsDialog {
public:
    Answering(std::string name, std::string extension, bool accept = true)
        : name_(std::move(name)), extension_(std::move(extension)), accept_(accept)
    {
        SetSaveAsDialog(this);
    }
    // Puts back null, not a dialog set earlier, so two of these must not overlap in lifetime.
    ~Answering() override { SetSaveAsDialog(nullptr); }
    bool Run(QWidget*, const Request& request, Answer& answer) override
    {
        requests.push_back(request);
        // A cancel comes after the request is recorded and leaves the answer untouched.
        if (!accept_)
            return false;
        answer.name = name_;
        answer.extension = extension_;
        return true;
    }
    std::vector<Request> requests;

private:
    std::string name_, extension_;
    bool accept_;
};

TEST(SaveName, TheProposedNameLosesAShortExtensionAndTheChosenOneGainsTheTypes)
{
    struct Case {
        const char* proposed;
        const char* shown; // the name the dialog proposes
        const char* typed;
        const char* extension;
        const char* saved;
    };
    // ".wav" and ".aiff" are cut from the proposal, while ".backup1" is too long to count as an
    // extension and stays. A typed ".flac" wins over the type's "wav", and the dot in the folder
    // "v1.2" does not stop "x" from gaining ".wav".
    const Case cases[] = {
        {"/a/song.wav", "/a/song", "/b/take", "mp3", "/b/take.mp3"},
        {"/a/song.aiff", "/a/song", "/b/take.flac", "wav", "/b/take.flac"},
        {"/a/song.backup1", "/a/song.backup1", "/b/x.notes123", "wav", "/b/x.notes123.wav"},
        {"untitled", "untitled", "/b/x", "", "/b/x"},
        {"", "", "/b/v1.2/x", "wav", "/b/v1.2/x.wav"},
    };
    Options.UseLastFolder = false;
    for (const Case& c : cases) {
        Answering dialog(c.typed, c.extension);
        SaveNameRequest request;
        request.proposed = c.proposed;
        std::string folder = "/start";
        SaveNameAnswer answer;
        ASSERT_TRUE(AskSaveName(nullptr, request, folder, answer)) << c.proposed;
        ASSERT_EQ(dialog.requests.size(), 1u);
        EXPECT_EQ(dialog.requests[0].name, c.shown) << c.proposed;
        EXPECT_EQ(dialog.requests[0].folder, "/start");
        EXPECT_EQ(answer.name, c.saved) << c.typed;
        EXPECT_EQ(folder, std::filesystem::path(c.saved).parent_path().string()) << c.typed;
    }
}

TEST(SaveName, TheRequestCarriesTitleRateAndChannels)
{
    // Both values are tried because the flag also picks the title.
    for (const bool selection : {false, true}) {
        Answering dialog("/b/x", "wav");
        SaveNameRequest request;
        request.selection = selection;
        request.rate = 22050;
        request.channels = 1;
        std::string folder;
        SaveNameAnswer answer;
        ASSERT_TRUE(AskSaveName(nullptr, request, folder, answer));
        const SaveAsDialog::Request& asked = dialog.requests.at(0);
        EXPECT_EQ(asked.title, InterfaceText(selection ? Text::SaveSelectionAs : Text::SaveSoundAs));
        EXPECT_EQ(asked.selection, selection);
        EXPECT_EQ(asked.rate, 22050);
        EXPECT_EQ(asked.channels, 1);
    }
}

TEST(SaveName, ACancelLeavesTheFolderAndTheOptionsAsTheyWere)
{
    Options.UseLastFolder = true;
    Options.SoundFolder = "/music";
    {
        // The block ends this dialog before the next one registers.
        Answering dialog("/b/x", "wav", false);
        std::string folder = "/start";
        SaveNameAnswer answer;
        EXPECT_FALSE(AskSaveName(nullptr, SaveNameRequest{}, folder, answer));
        EXPECT_EQ(folder, "/start");
        EXPECT_EQ(Options.SoundFolder, "/music");
    }
    {
        // Accepted, the options keep the chosen folder too.
        Answering dialog("/b/x", "wav");
        std::string folder = "/start";
        SaveNameAnswer answer;
        ASSERT_TRUE(AskSaveName(nullptr, SaveNameRequest{}, folder, answer));
        EXPECT_EQ(folder, "/b");
        EXPECT_EQ(Options.SoundFolder, "/b");
    }
}

} // namespace
