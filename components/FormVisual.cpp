/*
 * Asks a plug-in object for its settings page and runs it in a modal form stripped of presets.
 * Apply and OK both go to ApplyVisual, which lets the page apply first and then writes the
 * object's configuration under a key made from the pane's name. ShowVisualProperties turns the
 * outcome into a text, empty for OK.
 */
#include "components/FormVisual.h"

#include "components/Bitton.h"
#include "engine/Texts.h"
#include "plugins/ConfigStream.h"
#include "plugins/Presets.h"

#include <QGroupBox>

const char* VisualPaneName(int pane)
{
    static constexpr const char* kNames[] = {"Status", "Level", "Left", "Right"};
    return pane >= 0 && pane < 4 ? kNames[pane] : "";
}

TVisualForm::TVisualForm(QWidget* owner, int pane, Sbase::Page* page, Sbase::PluginObject* object)
    : TPageForm(owner, page, object, "Visual\\"), paneIndex(pane)
{
    PresetGroup->hide();
    PresetGroup->setEnabled(false);
    // The buttons are placed only after the resize, so their top of 8 stands whatever the resize
    // did to them.
    SetClientSize(width(), 38);
    for (QWidget* button : {static_cast<QWidget*>(ButtonOk), static_cast<QWidget*>(ButtonCancel),
                            static_cast<QWidget*>(ButtonHelp), static_cast<QWidget*>(ButtonApply)})
        button->move(button->x(), 8);
    ApplyAction->OnExecute = [this](TAction*) { ApplyVisual(); };
    ButtonOk->OnClick = [this] { ApplyVisual(); };
}

void TVisualForm::ApplyVisual()
{
    if (!Page() || !Page()->Apply()) {
        SetModalResult(mrNone);
        return;
    }
    try {
        SXWriteConfig stream;
        if (Object()->WriteConfig(&stream)) {
            const std::string base = std::string("\\Control\\Visual\\") + VisualPaneName(paneIndex) + "\\";
            stream.SaveToKey(MakeObjectPresetKey(base, Object(), true), InterfaceText(Text::DefaultPreset));
        }
    } catch (...) {
        // The settings are in use all the same; only the stored default is missing.
    }
}

std::string ShowVisualProperties(Sbase::PluginObject* object, QWidget* owner, int pane)
{
    // An object without the settings ability is not asked for a page.
    Sbase::Page* page = object && (object->GetAbilities() & Sbase::AbilityHasSettings) ? object->CreatePage() : nullptr;
    if (!page)
        return InterfaceText(Text::EffectHasNoSettings);
    TVisualForm form(owner, pane, page, object);
    form.setWindowTitle(QString::fromUtf8(object->GetName()));
    return form.ShowModal() == mrOk ? std::string() : std::string(InterfaceText(Text::SettingsCancelled));
}
