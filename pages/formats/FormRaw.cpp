/*
 * Builds the option page for raw data and keeps its controls consistent with each other. The
 * choice of encoding decides which bit sizes are offered and whether the sign and byte-order boxes
 * appear; for PCM the bit size then decides which of the two can be used. Fill follows the same
 * chain, encoding first, then bits, then the boxes, so each value meets controls that are ready
 * for it. ValidateSettings reads the controls back into the record held by reference in `raw`.
 */
#include "pages/formats/FormRaw.h"

#include "components/NumEdit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>

#include <charconv>
#include <cmath>

namespace {

QString Whole(int value)
{
    char text[16];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return QString::fromLatin1(text, static_cast<int>(end - text));
}

// The prompt serves twice: in full as the label beside the field, and as the name given to the
// field, cut at the full-width colon, so "声道：" becomes "声道". A prompt without that colon is used
// whole.
TNumEdit* MakeField(QWidget* form, const char* prompt, int y, double min, double max)
{
    auto* label = new QLabel(QString::fromUtf8(prompt), form);
    label->setGeometry(6, y + 3, 90, 17);
    auto* field = new TNumEdit(form);
    field->setGeometry(100, y, 80, 21);
    field->SetMin(min);
    field->SetMax(max);
    std::string name(prompt);
    field->SetLabel(name.substr(0, name.find("：")));
    label->setBuddy(field);
    return field;
}

// Replaces the list without sending index signals, so a caller that needs the effects of
// BitsChange must call it itself. A chosen size that is not among the sizes leaves the box without
// a choice.
void Offer(QComboBox* box, std::initializer_list<int> sizes, int chosen)
{
    const QSignalBlocker quiet(box);
    box->clear();
    for (int bits : sizes)
        box->addItem(Whole(bits));
    box->setCurrentIndex(box->findText(Whole(chosen)));
}

} // namespace

TRawForm::TRawForm(RawPageSettings& settings, QWidget* owner) : TFormAudioPage(owner), raw(settings)
{
    setWindowTitle(QString::fromUtf8("自定义 Raw 属性"));
    SetClientSize(330, 160);

    auto* encodingLabel = new QLabel(QString::fromUtf8("编码："), this);
    encodingLabel->setGeometry(6, 9, 90, 17);
    Encoding = new QComboBox(this);
    Encoding->setGeometry(100, 6, 120, 21);
    for (const char* name : {"PCM", "µ-Law", "A-Law", "ISDN A-Law", "ASCII float", "ASCII integer", "IEEE float"})
        Encoding->addItem(QString::fromUtf8(name));
    encodingLabel->setBuddy(Encoding);
    Channels = MakeField(this, "声道：", 34, 1, 2);
    Rate = MakeField(this, "采样率：", 62, 10, 192000);
    SkipBytes = MakeField(this, "跳过字节：", 90, 0, 100000);
    auto* bitsLabel = new QLabel(QString::fromUtf8("位数："), this);
    bitsLabel->setGeometry(6, 121, 90, 17);
    Bits = new QComboBox(this);
    Bits->setGeometry(100, 118, 80, 21);
    bitsLabel->setBuddy(Bits);
    Unsigned = new QCheckBox(QString::fromUtf8("无负号"), this);
    Unsigned->setGeometry(196, 118, 130, 19);
    BigEndian = new QCheckBox(QString::fromUtf8("高位优先(MSB 开始)"), this);
    BigEndian->setGeometry(196, 138, 130, 19);

    connect(Encoding, &QComboBox::currentIndexChanged, this, [this] { EncodingChange(); });
    connect(Bits, &QComboBox::currentIndexChanged, this, [this] { BitsChange(); });
    Fill();
}

// Each call for PCM or IEEE float puts the bit size back to 16 or 32, so Fill must look up the
// stored size afterwards.
void TRawForm::EncodingChange()
{
    const int encoding = Encoding->currentIndex();
    if (encoding == RawPageSettings::Pcm) {
        Offer(Bits, {8, 12, 16, 24, 32}, 16);
        Bits->show();
        Unsigned->show();
        BigEndian->show();
        // Offer has kept the signal back, so the boxes are matched to 16 bits here.
        BitsChange();
        return;
    }
    if (encoding == RawPageSettings::IeeeFloat) {
        Offer(Bits, {32, 64}, 32);
        Bits->show();
        Unsigned->hide();
        // A hidden box is still read by ValidateSettings, so it is cleared to make the samples
        // count as signed.
        Unsigned->setChecked(false);
        BigEndian->show();
        // 8-bit PCM may have disabled the box before; both float sizes have a byte order.
        BigEndian->setEnabled(true);
        return;
    }
    // The G.711 encodings and the texts have one sample form each.
    Bits->hide();
    Unsigned->hide();
    BigEndian->hide();
    Unsigned->setChecked(false);
    BigEndian->setChecked(false);
}

void TRawForm::BitsChange()
{
    // The signal also comes for the float sizes, whose boxes EncodingChange has already set.
    if (Encoding->currentIndex() != RawPageSettings::Pcm)
        return;
    const int bits = Bits->currentText().toInt();
    // Byte order means something from two bytes a sample on, so 24 and 32 bits keep it as 12 and 16 do.
    BigEndian->setEnabled(bits != 8);
    if (bits == 8)
        BigEndian->setChecked(false);
    Unsigned->setEnabled(bits < 24);
    if (bits >= 24)
        Unsigned->setChecked(false);
}

void TRawForm::Fill()
{
    {
        // EncodingChange has to run even when the index stays the same, so the signal is blocked
        // and the call made by hand, once.
        const QSignalBlocker quiet(Encoding);
        Encoding->setCurrentIndex(raw.encoding >= 0 && raw.encoding <= RawPageSettings::IeeeFloat ? raw.encoding : 0);
    }
    EncodingChange();
    // A size the encoding does not offer leaves the default of EncodingChange. A differing size
    // sends the signal, so BitsChange has set the boxes before they are checked below.
    const int bits = Bits->findText(Whole(raw.bits));
    if (bits >= 0)
        Bits->setCurrentIndex(bits);
    SkipBytes->SetValue(raw.skipBytes);
    // Rates below the field's minimum of 10 are replaced by 44100.
    Rate->SetValue(raw.rate < 10 ? 44100 : raw.rate);
    Channels->SetValue(raw.channels);
    // A box the encoding or size leaves out stays clear.
    Unsigned->setChecked(!raw.isSigned && !Unsigned->isHidden() && Unsigned->isEnabled());
    // isHidden is asked because isVisible would be false for each box until the page itself is
    // shown.
    BigEndian->setChecked(raw.bigEndian && !BigEndian->isHidden() && BigEndian->isEnabled());
}

bool TRawForm::ValidateSettings()
{
    raw.encoding = Encoding->currentIndex();
    // The other encodings hide the bits box, which may still hold an earlier list, so the record
    // keeps its bit size.
    if (raw.encoding == RawPageSettings::Pcm || raw.encoding == RawPageSettings::IeeeFloat)
        raw.bits = Bits->currentText().toInt();
    raw.skipBytes = static_cast<int>(std::lround(SkipBytes->Value()));
    raw.rate = static_cast<int>(std::lround(Rate->Value()));
    raw.channels = static_cast<int>(std::lround(Channels->Value()));
    raw.isSigned = !Unsigned->isChecked();
    raw.bigEndian = BigEndian->isChecked();
    // Set afresh each time, so bits from an earlier encoding do not linger; the two text encodings
    // end with 0x38.
    raw.flags = 0x10;
    if (raw.encoding == RawPageSettings::AsciiFloat || raw.encoding == RawPageSettings::AsciiInteger)
        raw.flags |= 0x28;
    return true;
}
