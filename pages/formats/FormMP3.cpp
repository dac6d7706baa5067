/*
 * Builds the MP3 option page and moves values between its controls and the settings block held by
 * reference in `format`. The constructor makes the controls, connects the rate and VBR boxes to
 * their handlers and ends with Fill, which loads the block. RateChange rebuilds both bit-rate
 * lists, so a rate must be chosen before a bit rate can be. ValidateSettings is the way back: it
 * checks the choices first and writes the block only when all checks have passed. Bit rates are
 * shown in thousands and stored in full, so 128 on the page is 128000 in the block.
 */
#include "pages/formats/FormMP3.h"

#include "formats/Mpeg.h"
#include "platform/ui/Dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>

#include <charconv>
#include <string>

namespace {

constexpr int kRates[] = {48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000};

QComboBox* MakeList(QWidget* form, int x, int y, int width)
{
    auto* box = new QComboBox(form);
    box->setGeometry(x, y, width, 21);
    box->setMaxVisibleItems(15);
    return box;
}

QLabel* MakePrompt(QWidget* form, const char* text, int x, int y, QWidget* buddy)
{
    auto* label = new QLabel(QString::fromUtf8(text), form);
    label->setGeometry(x, y + 3, 70, 17);
    label->setBuddy(buddy);
    return label;
}

// Gives plain digits without grouping, so a number put into a list can be found again by its text.
// An int needs at most 11 characters, sign included. to_chars writes no terminator, which is why
// the length goes along.
QString Whole(int value)
{
    char text[16];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return QString::fromLatin1(text, static_cast<int>(end - text));
}

// The number a list entry shows (its leading digits); -1 without a choice.
int ChosenNumber(const QComboBox* box)
{
    if (box->currentIndex() < 0)
        return -1;
    const std::string text = box->currentText().toStdString();
    // from_chars leaves the value alone when the text has no leading number, so -1 also comes back
    // for such an entry.
    int value = -1;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// Chooses the entry that shows the number, else the first entry.
void ChooseNumber(QComboBox* box, int value)
{
    // findText compares the whole entry by default, so only entries that are a bare number can
    // match. The -1 of ChosenNumber matches none and ends at the first entry; an empty box gets no
    // choice.
    const int index = box->findText(Whole(value));
    box->setCurrentIndex(index >= 0 ? index : (box->count() > 0 ? 0 : -1));
}

} // namespace

TMP3Form::TMP3Form(MpegFormat& settings, QWidget* owner) : TFormAudioPage(owner), format(settings)
{
    setWindowTitle(QStringLiteral("MP3"));
    SetClientSize(330, 150);

    Rate = MakeList(this, 80, 6, 90);
    MakePrompt(this, "采样率：", 6, 6, Rate);
    for (int rate : kRates)
        Rate->addItem(Whole(rate));
    Channel = MakeList(this, 80, 34, 90);
    MakePrompt(this, "声道：", 6, 34, Channel);
    for (const char* mode : {"立体声", "联合立体声", "双声道", "单声道"})
        Channel->addItem(QString::fromUtf8(mode));
    Bitrate = MakeList(this, 80, 62, 60);
    MakePrompt(this, "比特率：", 6, 62, Bitrate);
    ToText = new QLabel(QString::fromUtf8("到"), this);
    ToText->setGeometry(146, 65, 20, 17);
    MaxRate = MakeList(this, 168, 62, 60);
    VBRMode = MakeList(this, 80, 90, 90);
    MakePrompt(this, "VBR：", 6, 90, VBRMode);
    // Entry 0 is off, and each quality sits one entry further down than its number: quality 4 is
    // entry 5. Fill and ValidateSettings both rely on this shift.
    VBRMode->addItem(QString::fromUtf8("关闭"));
    VBRMode->addItem(QString::fromUtf8("0 (高音质)"));
    for (int quality = 1; quality <= 8; ++quality)
        VBRMode->addItem(Whole(quality));
    VBRMode->addItem(QString::fromUtf8("9 (低音质)"));

    Private = new QCheckBox(QString::fromUtf8("专署"), this);
    Private->setGeometry(240, 6, 86, 19);
    IncludeCRC = new QCheckBox(QString::fromUtf8("包含 CRC"), this);
    IncludeCRC->setGeometry(240, 30, 86, 19);
    Copyright = new QCheckBox(QString::fromUtf8("版权"), this);
    Copyright->setGeometry(240, 54, 86, 19);
    Original = new QCheckBox(QString::fromUtf8("原创"), this);
    Original->setGeometry(240, 78, 86, 19);

    // Connected only after the lists are filled, because adding the first item to an empty box
    // already changes its index and would call the handlers while the page is half built.
    connect(Rate, &QComboBox::currentIndexChanged, this, [this] { RateChange(); });
    connect(VBRMode, &QComboBox::currentIndexChanged, this, [this] { VBRModeChange(); });
    Fill();
}

// The order matters: the rate decides which bit rates are listed, so it is set first, then the
// lists are rebuilt, and only then are the stored bit rates looked up in them.
void TMP3Form::Fill()
{
    const int32_t* s = format.settings;
    {
        // Setting an index that is already current sends no signal, so RateChange is called by
        // hand below; the blocker keeps it from running twice.
        const QSignalBlocker quiet(Rate);
        ChooseNumber(Rate, s[MpegFormat::Rate]);
    }
    // Emptied first so that RateChange finds no earlier choice to carry over into the new lists.
    Bitrate->clear();
    MaxRate->clear();
    RateChange();
    Channel->setCurrentIndex(
        s[MpegFormat::ChannelMode] >= 0 && s[MpegFormat::ChannelMode] < 4 ? s[MpegFormat::ChannelMode] : 0);
    // A stored bit rate that the list for this rate lacks falls back to the first entry.
    ChooseNumber(Bitrate, s[MpegFormat::BitRate] / 1000);
    ChooseNumber(MaxRate, s[MpegFormat::MaxBitRate] / 1000);
    {
        // Without the blocker, a change to "off" would run VBRModeChange and replace the maximum
        // just loaded. The enabled states it would have set are therefore set below.
        const QSignalBlocker quiet(VBRMode);
        const int quality = s[MpegFormat::VbrQuality];
        VBRMode->setCurrentIndex(format.Vbr() && quality >= 0 && quality <= 9 ? quality + 1 : 0);
    }
    ToText->setEnabled(format.Vbr());
    MaxRate->setEnabled(format.Vbr());
    const int header = s[MpegFormat::HeaderFlags];
    Private->setChecked(header & MpegFormat::HeaderPrivate);
    IncludeCRC->setChecked(header & MpegFormat::HeaderCrc);
    Copyright->setChecked(header & MpegFormat::HeaderCopyright);
    Original->setChecked(header & MpegFormat::HeaderOriginal);
}

// Each box is read before it is cleared, since clearing loses the choice. If 320 was chosen and
// the new list has no 320, the box moves to its first entry.
void TMP3Form::RateChange()
{
    const int rate = ChosenNumber(Rate);
    for (QComboBox* box : {Bitrate, MaxRate}) {
        const int kept = ChosenNumber(box);
        box->clear();
        // With no rate chosen, the list for 44100 is used, so the boxes are filled in any case.
        for (int kbps : MpegBitRates(rate > 0 ? rate : 44100))
            box->addItem(Whole(kbps));
        ChooseNumber(box, kept);
    }
}

void TMP3Form::VBRModeChange()
{
    const bool vbr = VBRMode->currentIndex() > 0;
    ToText->setEnabled(vbr);
    MaxRate->setEnabled(vbr);
    // Both boxes are filled from the same list in RateChange, so the text of the one is found in
    // the other.
    if (!vbr)
        MaxRate->setCurrentIndex(MaxRate->findText(Bitrate->currentText()));
}

// Nothing is written before the last check, so a refused page leaves the block as it was.
bool TMP3Form::ValidateSettings()
{
    if (Rate->currentIndex() < 0 || Channel->currentIndex() < 0 || Bitrate->currentIndex() < 0 ||
        VBRMode->currentIndex() < 0)
        return false;
    const bool vbr = VBRMode->currentIndex() > 0;
    const int minimum = ChosenNumber(Bitrate);
    const int maximum = ChosenNumber(MaxRate);
    // An empty maximum box counts as -1 and is refused here too, which is why the check above does
    // not ask for it.
    if (vbr && maximum < minimum) {
        MessageDlg("比特率最小值超过最大值。", mtError, mbOK);
        return false;
    }
    int32_t* s = format.settings;
    s[MpegFormat::Rate] = ChosenNumber(Rate);
    s[MpegFormat::ChannelMode] = Channel->currentIndex();
    s[MpegFormat::BitRate] = minimum * 1000;
    if (vbr) {
        // Only the VBR bit is set or cleared; the other bits of the flags keep their values.
        s[MpegFormat::Flags] |= static_cast<int32_t>(MpegFormat::kVbr);
        s[MpegFormat::MaxBitRate] = maximum * 1000;
        // Undoes the shift of the list: entry 5 is stored as quality 4.
        s[MpegFormat::VbrQuality] = VBRMode->currentIndex() - 1;
    } else {
        s[MpegFormat::Flags] &= ~static_cast<int32_t>(MpegFormat::kVbr);
        // Taken from the minimum and not from the maximum box, which does not follow when the bit
        // rate is changed while VBR is off.
        s[MpegFormat::MaxBitRate] = minimum * 1000;
        s[MpegFormat::VbrQuality] = 0;
    }
    // The value is built anew from the four boxes, not merged with the earlier one.
    s[MpegFormat::HeaderFlags] = (Private->isChecked() ? MpegFormat::HeaderPrivate : 0) |
                                 (IncludeCRC->isChecked() ? MpegFormat::HeaderCrc : 0) |
                                 (Copyright->isChecked() ? MpegFormat::HeaderCopyright : 0) |
                                 (Original->isChecked() ? MpegFormat::HeaderOriginal : 0);
    return true;
}
