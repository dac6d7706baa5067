/*
 * Adapts the option forms of file types to a host window and installs the maker that creates them.
 * The maker finds the page by the file object's class; the page then forwards the host's calls to
 * its form. The form is held by a guarded pointer, so each call copes with a form that is already
 * destroyed.
 */
#include "components/formatpages/FormAudioPage.h"

#include "components/formatpages/FormConfig.h"
#include "components/formatpages/FormMP3.h"
#include "formats/FormatRegistry.h"
#include "formats/Mpeg.h"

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

// ---- SXAudioPage ----

SXAudioPage::SXAudioPage(SXAudio* owner, TFormAudioPage* pageForm, const char* topic, uint32_t pageFlags)
    : file(owner), form(pageForm), flags(pageFlags | Sbase::PageIsForm), helpTopic(topic)
{
    if (topic)
        flags |= Sbase::PageHasHelp;
}

SXAudioPage::~SXAudioPage()
{
    // The pointer is null if the form went first, and deleting null does nothing.
    delete form.data();
}

void SXAudioPage::Release()
{
    // Cleared only if it still points here, so a newer page of the same file object is not lost.
    if (file && file->optionsForm == this)
        file->optionsForm = nullptr;
    delete this;
}

QWidget* SXAudioPage::CreateWindow(QWidget*)
{
    return form;
}

void SXAudioPage::Show()
{
    if (form)
        form->show();
}

void SXAudioPage::Hide()
{
    if (form)
        form->hide();
}

bool SXAudioPage::Apply()
{
    // Stops at the first failure: the settings are taken only after every field has validated.
    // Without a form the answer is false.
    return form && form->Validate(true) && form->ValidateSettings();
}

void SXAudioPage::SetSize(int width, int height)
{
    if (!form)
        return;
    if (flags & Sbase::PageSizeable) {
        form->resize(width, height);
        return;
    }
    // A form 300 wide in a panel of 400 moves to x = 50; its vertical place is kept.
    if (form->width() < width)
        form->move((width - form->width()) / 2, form->y());
}

int SXAudioPage::GetWidth()
{
    return form ? form->width() : 0;
}

int SXAudioPage::GetHeight()
{
    return form ? form->height() : 0;
}

void SXAudioPage::Fill()
{
    if (form)
        form->Fill();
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

// One line per built-in type with a page. The raw type's page (TRawForm) joins here with the raw type.
constexpr AudioPageLink* (*kPages[])(SXAudio&) = {Mp3Page};

} // namespace

AudioPages::AudioPages()
{
    SetAudioPageMaker(this);
    SetBuiltinAudioConfigure(ConfigureBuiltinLibrary);
}

// Sets both hooks to null and does not restore earlier ones, so two makers must not overlap in
// lifetime.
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
