/*
 * Builds the two plug-in managers and, when a constructor throws, shows a message box before
 * rethrowing, so the caller gets either a finished manager or the exception.
 */
#include "shell/startup/PluginManagers.h"

#include "effects/BuiltinEffects.h"
#include "engine/Options.h"
#include "engine/Texts.h"
#include "formats/AudioManager.h"
#include "platform/ui/Dialogs.h"
#include "plugins/PluginManager.h"

std::unique_ptr<EffectManager> CreateEffectManager()
{
    try {
        // The option bit is inverted: when StartupNoEffectPlugins is set, false is passed.
        return std::make_unique<EffectManager>(BuiltinModuleName, &BuiltinEffectRecord(),
                                               !(StartupOptions & StartupNoEffectPlugins));
    } catch (...) {
        MessageDlg(InterfaceText(Text::NoEffectManager), mtCustom, mbOK);
        throw;
    }
}

std::unique_ptr<AudioManager> CreateAudioManager()
{
    try {
        return std::make_unique<AudioManager>(!(StartupOptions & StartupNoFilePlugins));
    } catch (...) {
        MessageDlg(InterfaceText(Text::NoAudioManager), mtCustom, mbOK);
        throw;
    }
}
