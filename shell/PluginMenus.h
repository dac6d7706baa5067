// The configuration menus of the plug-in modules: the Options menu's "插件(&G)" with one submenu per kind of module
// (effects, files, visuals), each holding an item per module whose record has a configure function. The built-in
// file module is one of them while the file pages are installed: its item opens the file library's settings.
//
// Main thread only.
#pragma once

#include <QIcon>

#include <functional>
#include <string>
#include <vector>

class QMenu;
class QWidget;

// A module that can be configured: its name, its configure function and the icon of its item (none when null).
struct ConfigurableModule {
    std::string name;
    int (*configure)(QWidget* mainWindow) = nullptr;
    QIcon icon;
};
using ConfigurableModules = std::function<std::vector<ConfigurableModule>()>;

// The configurable modules of a plug-in manager, in the manager's order, each item's icon given by icon(module)
// when the kind of module has icons; none without a manager.
template <class Manager, class Icon>
std::vector<ConfigurableModule> ConfigurableModulesOf(const Manager* manager, Icon icon)
{
    std::vector<ConfigurableModule> modules;
    if (!manager)
        return modules;
    for (int i = 0; i < manager->Count(); ++i) {
        const auto* module = manager->Get(i);
        if (module && module->record && module->record->configure)
            modules.push_back({module->name, module->record->configure, icon(*module)});
    }
    return modules;
}
template <class Manager> std::vector<ConfigurableModule> ConfigurableModulesOf(const Manager* manager)
{
    return ConfigurableModulesOf(manager, [](const auto&) { return QIcon(); });
}

// The lists a plug-in menu is filled from. The managers come after the menus, so the lists are read when the
// menu opens.
struct PluginMenuSources {
    ConfigurableModules effects;
    ConfigurableModules files;
    ConfigurableModules visuals;
};

// Appends "插件(&G)" to menu. Whenever menu is about to show, the three submenus are filled from the sources: an
// item per module, captioned with its name and "...", whose click calls the configure function with mainWindow; a
// submenu that stays empty is disabled. Answers the new submenu.
QMenu* AddPluginMenu(QMenu* menu, QWidget* mainWindow, PluginMenuSources sources);
