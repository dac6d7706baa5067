// The SDK's virtual tables are a binary contract with separately built modules: these tests pin every
// operation to its slot and check the base behaviours that modules inherit.
#include "plugins/ModuleRecord.h"
#include "sdk/Sap.h"
#include "sdk/Sbase.h"
#include "sdk/Sfx.h"
#include "tests/support/VirtualSlots.h"

#include <gtest/gtest.h>

#include <string_view>

using SxTest::Entry;
using SxTest::Slot;

namespace {

// Entry gives the position of an operation in the virtual table, and Slot the position expected
// for its number. Inserting or reordering a virtual function in the SDK header shifts these
// numbers, and modules built earlier would then call the wrong operation.
TEST(SdkSlots, PluginObjectAndPage)
{
    EXPECT_EQ(Entry(&Sbase::PluginObject::Release), Slot(1));
    EXPECT_EQ(Entry(&Sbase::PluginObject::GetName), Slot(2));
    EXPECT_EQ(Entry(&Sbase::PluginObject::GetAbilities), Slot(3));
    EXPECT_EQ(Entry(&Sbase::PluginObject::CreatePage), Slot(4));
    EXPECT_EQ(Entry(&Sbase::PluginObject::WriteConfig), Slot(5));
    EXPECT_EQ(Entry(&Sbase::PluginObject::ReadConfig), Slot(6));

    // Listed in slot order: index 0, Release, must be slot 1, and index 10, GetFlags, slot 11. A
    // new operation needs both a place here and a higher loop bound.
    const long page[] = {
        Entry(&Sbase::Page::Release),   Entry(&Sbase::Page::CreateWindow), Entry(&Sbase::Page::Show),
        Entry(&Sbase::Page::Hide),      Entry(&Sbase::Page::GetHelpTopic), Entry(&Sbase::Page::Idle),
        Entry(&Sbase::Page::Apply),     Entry(&Sbase::Page::SetSize),      Entry(&Sbase::Page::GetWidth),
        Entry(&Sbase::Page::GetHeight), Entry(&Sbase::Page::GetFlags)};
    for (long i = 0; i < 11; ++i)
        EXPECT_EQ(page[i], Slot(i + 1)) << "page slot " << i + 1;
}

TEST(SdkSlots, StreamsHaveNoDestructorEntries)
{
    // No virtual destructor: the stream operations start at entry 0.
    EXPECT_EQ(Entry(&Sbase::ConfigRead::ReadString), 0);
    EXPECT_EQ(Entry(&Sbase::ConfigRead::Read), 1);
    EXPECT_EQ(Entry(&Sbase::ConfigWrite::WriteString), 0);
    EXPECT_EQ(Entry(&Sbase::ConfigWrite::Write), 1);
}

TEST(SdkSlots, TransformProgressAndEffect)
{
    const long transform[] = {
        Entry(&Sfx::Transform::Release),     Entry(&Sfx::Transform::SetSource), Entry(&Sfx::Transform::Channels),
        Entry(&Sfx::Transform::ChannelMask), Entry(&Sfx::Transform::Rate),      Entry(&Sfx::Transform::Rewind),
        Entry(&Sfx::Transform::Position),    Entry(&Sfx::Transform::StartTime), Entry(&Sfx::Transform::EndTime),
        Entry(&Sfx::Transform::Read),        Entry(&Sfx::Transform::Seek),      Entry(&Sfx::Transform::Signal)};
    for (long i = 0; i < 12; ++i)
        EXPECT_EQ(transform[i], Slot(i + 1)) << "transform slot " << i + 1;

    EXPECT_EQ(Entry(&Sfx::Progress::Release), Slot(1));
    EXPECT_EQ(Entry(&Sfx::Progress::Start), Slot(2));
    EXPECT_EQ(Entry(&Sfx::Progress::Show), Slot(3));
    EXPECT_EQ(Entry(&Sfx::Progress::Update), Slot(4));
    EXPECT_EQ(Entry(&Sfx::Progress::Finish), Slot(5));

    // The effect continues the object root's numbering.
    EXPECT_EQ(Entry(&Sfx::Effect::Release), Slot(1));
    // The object root's last operation, ReadConfig, is slot 6, so the effect's own operations
    // begin at 7.
    EXPECT_EQ(Entry(&Sfx::Effect::Analyze), Slot(7));
    EXPECT_EQ(Entry(&Sfx::Effect::SetClipboardSource), Slot(8));
}

TEST(SdkSlots, AudioFileFormatListsAndAsker)
{
    // An audio file is a plug-in object too, so its operations follow the six inherited ones:
    // OpenRead at index 0 is slot 7 and Attach at index 14 is slot 21.
    const long file[] = {Entry(&Sap::AudioFile::OpenRead),    Entry(&Sap::AudioFile::Read),
                         Entry(&Sap::AudioFile::Seek),        Entry(&Sap::AudioFile::CloseRead),
                         Entry(&Sap::AudioFile::Reserved),    Entry(&Sap::AudioFile::OpenWrite),
                         Entry(&Sap::AudioFile::Write),       Entry(&Sap::AudioFile::CloseWrite),
                         Entry(&Sap::AudioFile::GetLength),   Entry(&Sap::AudioFile::CreateFormatList),
                         Entry(&Sap::AudioFile::GetFormat),   Entry(&Sap::AudioFile::GetCueList),
                         Entry(&Sap::AudioFile::GetInfoList), Entry(&Sap::AudioFile::GetAsker),
                         Entry(&Sap::AudioFile::Attach)};
    for (long i = 0; i < 15; ++i)
        EXPECT_EQ(file[i], Slot(i + 7)) << "file slot " << i + 7;

    const long format[] = {
        Entry(&Sap::Format::Release),     Entry(&Sap::Format::SetChannels), Entry(&Sap::Format::SetRate),
        Entry(&Sap::Format::SetBitRate),  Entry(&Sap::Format::GetFlags),    Entry(&Sap::Format::GetChannels),
        Entry(&Sap::Format::GetRate),     Entry(&Sap::Format::GetBitRate),  Entry(&Sap::Format::Equals),
        Entry(&Sap::Format::Clone),       Entry(&Sap::Format::GetTypeName), Entry(&Sap::Format::GetDescription),
        Entry(&Sap::Format::GetExtension)};
    for (long i = 0; i < 13; ++i)
        EXPECT_EQ(format[i], Slot(i + 1)) << "format slot " << i + 1;

    // For the three lists the checks begin at slot 2; slot 1 is not pinned here.
    EXPECT_EQ(Entry(&Sap::FormatList::Get), Slot(2));
    EXPECT_EQ(Entry(&Sap::CueList::Get), Slot(2));
    EXPECT_EQ(Entry(&Sap::CueList::Add), Slot(3));
    EXPECT_EQ(Entry(&Sap::CueList::SetPosition), Slot(4));
    EXPECT_EQ(Entry(&Sap::CueList::Set), Slot(5));
    EXPECT_EQ(Entry(&Sap::CueList::Delete), Slot(6));
    EXPECT_EQ(Entry(&Sap::InfoList::Get), Slot(2));
    EXPECT_EQ(Entry(&Sap::InfoList::Set), Slot(3));

    // The asker asks before it releases.
    EXPECT_EQ(Entry(&Sap::Asker::Ask), Slot(1));
    EXPECT_EQ(Entry(&Sap::Asker::Release), Slot(2));
}

// A plug-in style effect: both a plug-in object and a stage, counted on destruction.
int destroyed = 0;

// Overrides just the name and the reading, so the other answers in these tests come from the SDK's
// base classes. Without a source, Read delivers 0 frames.
struct TinyEffect : Sfx::Effect {
    ~TinyEffect() override { ++destroyed; }
    const char* GetName() override { return "Tiny"; }
    int Read(float* frames, int count) override { return source ? source->Read(frames, count) : 0; }
};

// Deletes itself on Release, so it must be made with new. The count lives with the caller, where
// it can still be read after the object has gone.
struct CountingProgress : Sfx::Progress {
    int* released;
    explicit CountingProgress(int* r) : released(r) {}
    void Release() override
    {
        ++*released;
        delete this;
    }
    void Start(const char*, double, double) override {}
    void Show() override {}
    bool Update(double) override { return true; }
    void Finish() override {}
};

TEST(SdkBase, EffectIsReleasedFromEitherSide)
{
    // The counter is shared by the tests in this file, and others destroy effects as well, so it
    // starts from 0 here whatever ran before.
    destroyed = 0;
    Sbase::PluginObject* object = new TinyEffect;
    object->Release();
    EXPECT_EQ(destroyed, 1);

    Sfx::Effect* effect = new TinyEffect;
    // The stage is a second base of the same object. Releasing through this pointer must still
    // destroy the whole effect, once, which takes the count from 1 to 2.
    Sfx::Transform* stage = effect;
    EXPECT_EQ(static_cast<Sbase::PluginObject*>(effect)->GetName(), std::string_view("Tiny"));
    stage->Release();
    EXPECT_EQ(destroyed, 2);
}

TEST(SdkBase, StageDefaultsAndForwarding)
{
    TinyEffect head;
    // Mask, channels and rate all differ from the defaults checked below, so a forwarded answer
    // cannot be mistaken for the tail's own.
    head.mask = Sfx::MaskRight;
    head.channels = 1;
    head.rate = 22050;
    TinyEffect tail;
    Sfx::Transform& stage = tail;
    // With no source the stage answers with its defaults: 2 channels, 44100 Hz, a mask of -1, and
    // a seek that fails.
    EXPECT_EQ(stage.Channels(), 2);
    EXPECT_EQ(stage.Rate(), 44100);
    EXPECT_EQ(stage.ChannelMask(), -1);
    EXPECT_FALSE(stage.Seek(1.0));

    // From here on the tail answers with what its source says; the head, having no source, answers
    // from the fields set above.
    EXPECT_TRUE(stage.SetSource(&head));
    EXPECT_EQ(stage.Channels(), 1);
    EXPECT_EQ(stage.Rate(), 22050);
    EXPECT_EQ(stage.ChannelMask(), Sfx::MaskRight);
    // Signal answers 0 at its target and passes on otherwise.
    EXPECT_EQ(stage.Signal(&head, 1), 0);
    EXPECT_EQ(stage.Signal(&stage, 1), 0);

    // The base analysis has nothing to do but still takes the reporter over.
    int released = 0;
    // Ownership passes with the call: nothing here deletes the reporter, so Analyze must release
    // it even though it returns false. One release is expected; a second would touch a deleted
    // object.
    EXPECT_FALSE(tail.Analyze(new CountingProgress(&released)));
    EXPECT_EQ(released, 1);
    EXPECT_FALSE(tail.SetClipboardSource(&head, 0));
    EXPECT_EQ(tail.GetAbilities(), 0u);
    EXPECT_EQ(tail.CreatePage(), nullptr);
}

// Fills in file operations with fixed answers that the test below does not check. Reserved,
// GetCueList, GetAsker and Attach are left alone, because the base versions are what is tested.
struct TinyFile : Sap::AudioFile {
    const char* GetName() override { return "Tiny"; }
    int OpenRead(const char*, Sap::Format*) noexcept override { return 0; }
    int Read(float*, int) noexcept override { return -19; }
    int Seek(int64_t) noexcept override { return 19; }
    int CloseRead() noexcept override { return 0; }
    int OpenWrite(const char*, Sap::Format*) noexcept override { return 1; }
    int Write(const float*, int) noexcept override { return 19; }
    int CloseWrite() noexcept override { return 19; }
    int64_t GetLength() noexcept override { return 0; }
    Sap::FormatList* CreateFormatList() noexcept override { return nullptr; }
    Sap::Format* GetFormat() noexcept override { return nullptr; }
};

TEST(SdkBase, FileAttachAndAsker)
{
    TinyFile file;
    Sap::AudioFile& base = file;
    EXPECT_EQ(base.Reserved(), 18);
    EXPECT_EQ(base.GetCueList(), nullptr);
    Sap::Asker asker;
    // The base asker answers without a user: offered No and Yes, it gives back the Yes passed as
    // the third argument.
    EXPECT_EQ(asker.Ask("?", Sap::AskNo | Sap::AskYes, Sap::AskYes), Sap::AskYes);
    // The file keeps just a pointer to the asker, which lives on this stack and must not be
    // deleted by it. Attaching null afterwards clears that pointer, before the asker is destroyed
    // ahead of the file.
    base.Attach(nullptr, nullptr, &asker);
    EXPECT_EQ(base.GetAsker(), &asker);
    base.Attach(nullptr, nullptr, nullptr);
    EXPECT_EQ(base.GetAsker(), nullptr);
}

TEST(ModuleRecord, VersionIsTruncatedTowardZero)
{
    // The version is cut to a whole number and must then be 1: 1.99 becomes 1 and passes, while
    // 0.99 becomes 0, and 2.0 and -1.0 stay 2 and -1, so these are refused. Rounding to the
    // nearest number would wrongly turn 0.99 into 1.
    struct Case {
        float version;
        bool accepted;
    } cases[] = {{1.0f, true}, {1.5f, true}, {1.99f, true}, {0.99f, false}, {2.0f, false}, {-1.0f, false}};
    for (const Case& c : cases)
        EXPECT_EQ(Sbase::AcceptsInterfaceVersion(c.version), c.accepted) << c.version;
}

} // namespace
