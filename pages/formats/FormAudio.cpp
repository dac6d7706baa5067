#include "pages/formats/FormAudio.h"

#include "components/Bitton.h"
#include "engine/SException.h"
#include "engine/Texts.h"
#include "platform/ui/Dialogs.h"
#include "plugins/ConfigStream.h"
#include "plugins/Presets.h"

#include <QResizeEvent>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace {

// The bottom strip of the buttons.
constexpr int kButtonStrip = 40;

// Stores the object's settings as its type's default preset; false (reported) when they cannot be written.
void SaveDefaultPreset(Sap::AudioFile* file)
{
    try {
        SXWriteConfig stream;
        if (!GuardedCall([file, &stream] { return file->WriteConfig(&stream); }))
            throw std::runtime_error("");
        stream.SaveToKey(MakeObjectPresetKey("File\\", file, true), InterfaceText(Text::DefaultPreset));
    } catch (const std::exception& e) {
        MessageDlg(std::string(InterfaceText(Text::CannotSavePreset)) + e.what(), mtError, mbOK);
    } catch (...) {
        MessageDlg(InterfaceText(Text::CannotSavePreset), mtError, mbOK);
    }
}

} // namespace

TAudioForm::TAudioForm(QWidget* owner, Sbase::Page* shown, Sap::AudioFile* file) : THDog(owner), page(shown)
{
    const char* name = nullptr;
    const char* topic = nullptr;
    GuardedCall([&] {
        name = file->GetName();
        topic = page->GetHelpTopic();
    });
    setWindowTitle(QString::fromUtf8(name ? name : ""));
    if (topic)
        ButtonHelp->SetHelpKey(topic);
    ButtonHelp->setEnabled(topic != nullptr);
    panel = new QWidget(this);
    const int width = GuardedCall([this] { return page->GetWidth(); });
    const int height = GuardedCall([this] { return page->GetHeight(); });
    panel->setGeometry(0, 0, width, height);
    pageWindow = GuardedCall([this] { return page->CreateWindow(panel); });
    if (pageWindow) {
        pageWindow->setParent(panel);
        pageWindow->move(0, 0);
    }
    GuardedCall([this] { page->Show(); });
    SetClientSize(std::max(width, 278), height + kButtonStrip);
    const bool sizeable = GuardedCall([this] { return page->GetFlags(); }) & Sbase::PageSizeable;
    if (!sizeable)
        setFixedSize(size());
}

TAudioForm::~TAudioForm()
{
    // The page's form belongs to the page, which outlives this window.
    if (pageWindow) {
        pageWindow->hide();
        pageWindow->setParent(nullptr);
    }
}

bool TAudioForm::CloseQuery()
{
    if (ModalResult() == mrOk && !GuardedCall([this] { return page->Apply(); }))
        return false;
    return THDog::CloseQuery();
}

void TAudioForm::resizeEvent(QResizeEvent* event)
{
    THDog::resizeEvent(event);
    if (!panel)
        return;
    panel->resize(width(), std::max(0, height() - kButtonStrip));
    GuardedCall([this] { page->SetSize(panel->width(), panel->height()); });
}

const char* EditAudioFileSettings(Sap::AudioFile* file, QWidget* owner, bool saveDefault)
{
    Sbase::Page* page = nullptr;
    try {
        GuardedCall([file, &page] {
            if (file && (file->GetAbilities() & Sbase::AbilityHasSettings))
                page = file->CreatePage();
        });
    } catch (...) {
        page = nullptr;
    }
    if (!page)
        return InterfaceText(Text::EffectHasNoSettings);
    try {
        TAudioForm form(owner, page, file);
        if (form.ShowModal() != mrOk)
            return InterfaceText(Text::SettingsCancelled);
    } catch (...) {
        // A page that faults while it is shown or checked counts as cancelled.
        return InterfaceText(Text::SettingsCancelled);
    }
    if (saveDefault)
        SaveDefaultPreset(file);
    return nullptr;
}
