// The option page of headerless (raw) data: encoding, channels, rate, bytes skipped at the start, bits, and the
// sign and byte order of integer samples. It edits a plain settings record, which the raw format fills before the
// page is made and takes back after the page was applied.
#pragma once

#include "pages/formats/FormAudioPage.h"

#include <cstdint>

class QCheckBox;
class QComboBox;
class TNumEdit;

// What the page edits of a raw format.
struct RawPageSettings {
    enum Encoding : int { Pcm, MuLaw, ALaw, IsdnALaw, AsciiFloat, AsciiInteger, IeeeFloat };
    int encoding = Pcm;
    int channels = 2;
    int rate = 44100;
    int skipBytes = 0;
    int bits = 16;
    bool isSigned = true;
    bool bigEndian = false;
    uint32_t flags = 0; // format flags: no 4 GB check, and for the text encodings decode whole with an estimate
};

class TRawForm : public TFormAudioPage {
    Q_OBJECT
public:
    // Adds the seven encodings and fills the controls from the record.
    explicit TRawForm(RawPageSettings& settings, QWidget* owner = nullptr);

    QComboBox* Encoding;
    TNumEdit* Channels;
    TNumEdit* Rate;
    TNumEdit* SkipBytes;
    QComboBox* Bits;
    QCheckBox* Unsigned;
    QCheckBox* BigEndian;

    void Fill() override;
    // Takes the controls into the record (the fields have validated themselves first); always true.
    bool ValidateSettings() override;
    // Offers the bit sizes, sign and byte order the chosen encoding has.
    void EncodingChange();
    // For PCM: 8 bits have no byte order, 24 and 32 bits no unsigned form.
    void BitsChange();

private:
    RawPageSettings& raw;
};
