// The visual modules the program knows: the built-in module "Sonatrix*" first, then every usable "*.pis"
// library of the folder Visual/ beside the executable, in name order. The control window makes one, creates the
// visual that a pane's identity text names, and lists the modules' entries by pane.
//
// GUI thread. Libraries stay loaded for the manager's whole life; objects made by a module must be released
// before the manager goes.
#pragma once

#include "plugins/PluginManager.h"
#include "sdk/Svp.h"

#include <string>
#include <string_view>

class VisualModule : public PluginModule<Svp::Interface, Svp::Visual, VisualInterfaceName, 1> {
public:
    using PluginModule::PluginModule;
    ~VisualModule() override = default;

    // The visual of that entry name, stamped with this module's name; null for an unknown name or a failure.
    Svp::Visual* CreateVisual(const char* visualName) noexcept { return CreateObject(visualName); }

    // Index of the first entry whose name equals the text byte for byte, or -1.
    int FindEntry(std::string_view visualName) const;
};

class VisualManager : public PluginManager<VisualModule, Svp::Interface, Svp::Visual, VisualPath> {
public:
    // The built-in module, then with `scan` the libraries of base + "Visual/" (base: the executable's folder).
    // The control window scans unless the start-up option word holds StartupNoVisualPlugins.
    explicit VisualManager(bool scan, const std::string& base = ExecutableFolder());
    ~VisualManager() override = default;

    // Index of the entry in the record of module `module`, or -1 (also for an unknown module).
    int FindEntry(int module, std::string_view visualName) const;

    // The visual of that name from the module of that name (names compare exactly); null when either is
    // unknown or the module fails.
    Svp::Visual* Create(std::string_view moduleName, std::string_view visualName);
};
