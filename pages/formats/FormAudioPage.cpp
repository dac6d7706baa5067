#include "pages/formats/FormAudioPage.h"

#include "formats/FormatRegistry.h"
#include "formats/Mpeg.h"
#include "formats/Raw.h"
#include "pages/formats/FormConfig.h"
#include "pages/formats/FormMP3.h"
#include "pages/formats/FormRaw.h"

#include <QPalette>

#include <memory>

// ---- TFormAudioPage ----

TFormAudioPage::TFormAudioPage(QWidget* owner) : TValidForm(owner)
{
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setAutoFillBackground(true);
    QPalette face = palette();
    face.setColor(QPalette::Window, face.color(QPalette::Button));
    setPalette(face);
    move(0, 0);
}

// ---- AudioPages ----

namespace {

int ConfigureBuiltinLibrary(QWidget* mainWindow)
{
    return ConfigureLibrary(mainWindow) ? 1 : 0;
}

AudioPageLink* Mp3Page(SXAudio& file)
{
    auto* mpeg = dynamic_cast<Mpeg*>(&file);
    if (!mpeg)
        return nullptr;
    auto form = std::make_unique<TMP3Form>(mpeg->settings);
    return new SXAudioPage(&file, form.release(), Mpeg::HelpTopic, 0);
}

// The record the raw form edits lives beside the page: it is made before the form, which fills itself from it.
struct RawPageRecord {
    RawPageSettings record;
};

// The raw form over a raw file object's current format (the numerical-text type keeps the raw page too): the
// format is copied into the form's record when the page fills, and the record back into the format once the page
// applied.
class RawAudioPage : private RawPageRecord, public SXAudioPage {
public:
    explicit RawAudioPage(Raw& file) : SXAudioPage(&file, new TRawForm(record), nullptr, 0), raw(file)
    {
        Load();
        Form()->Fill();
    }

    bool Apply() override
    {
        if (!SXAudioPage::Apply())
            return false;
        RawFormat& f = raw.current;
        f.encoding = record.encoding;
        f.channels = record.channels;
        f.rate = record.rate;
        f.headerSize = record.skipBytes;
        f.bits = record.bits;
        f.isSigned = record.isSigned ? 1 : 0;
        f.byteOrder = record.bigEndian ? 1 : 0;
        f.flags = record.flags;
        return true;
    }
    void Fill() override
    {
        Load();
        SXAudioPage::Fill();
    }

private:
    void Load()
    {
        const RawFormat& f = raw.current;
        record.encoding = f.encoding;
        record.channels = f.channels;
        record.rate = f.rate;
        record.skipBytes = f.headerSize;
        record.bits = f.bits;
        record.isSigned = f.isSigned != 0;
        record.bigEndian = f.byteOrder != 0;
        record.flags = f.flags;
    }

    Raw& raw;
};

AudioPageLink* RawPage(SXAudio& file)
{
    auto* raw = dynamic_cast<Raw*>(&file);
    return raw ? new RawAudioPage(*raw) : nullptr;
}

// One line per built-in type with a page.
constexpr AudioPageLink* (*kPages[])(SXAudio&) = {Mp3Page, RawPage};

} // namespace

AudioPages::AudioPages()
{
    SetAudioPageMaker(this);
    SetBuiltinAudioConfigure(ConfigureBuiltinLibrary);
}

AudioPages::~AudioPages()
{
    SetBuiltinAudioConfigure(nullptr);
    SetAudioPageMaker(nullptr);
}

AudioPageLink* AudioPages::MakePage(SXAudio& file)
{
    for (auto make : kPages)
        if (AudioPageLink* page = make(file))
            return page;
    return nullptr;
}
