/*
 * Builds the plug-in submenus of the options menu and refills them from their sources each time
 * that menu is about to open. Choosing an item runs the module's configure function behind the
 * command guard.
 */
#include "shell/PluginMenus.h"

#include "engine/SException.h"
#include "engine/Texts.h"
#include "platform/ui/Idle.h"

#include <QAction>
#include <QMenu>
#include <QPointer>

namespace {

// A module's configure function is the module's own code: a fault in it is caught as an SException and reported by
// the command guard, and the program goes on.
void RunConfigure(int (*configure)(QWidget*), QWidget* mainWindow)
{
    RunCommand([&] { GuardedCall([&] { configure(mainWindow); }); });
}

// Rebuilds the menu from scratch; clearing it also deletes the old items it owns, and their
// connections go with them. An empty source gives an empty, disabled menu.
void FillConfigMenu(QMenu* menu, QWidget* mainWindow, const ConfigurableModules& source)
{
    menu->clear();
    if (source) {
        for (const ConfigurableModule& module : source()) {
            const QString caption = QString::fromStdString(module.name) + QStringLiteral("...");
            QAction* item = menu->addAction(module.icon, caption);
            item->setStatusTip(QString::fromUtf8(InterfaceText(Text::MenuConfigure)) + caption +
                               QString::fromUtf8(InterfaceText(Text::HintPluginModule)));
            // The function pointer is copied because the module list is gone after the loop. The
            // QPointer turns null if the main window is destroyed first.
            QObject::connect(item, &QAction::triggered, item,
                             [configure = module.configure, owner = QPointer<QWidget>(mainWindow)] {
                                 RunConfigure(configure, owner.data());
                             });
        }
    }
    menu->setEnabled(!menu->isEmpty());
}

} // namespace

QMenu* AddPluginMenu(QMenu* menu, QWidget* mainWindow, PluginMenuSources sources)
{
    QMenu* plugins = menu->addMenu(QStringLiteral("插件(&G)"));
    plugins->setObjectName(QStringLiteral("OptionPluginMenu"));
    QMenu* effects = plugins->addMenu(QStringLiteral("效果(&E)"));
    effects->setObjectName(QStringLiteral("OptionEffectPluginMenu"));
    QMenu* files = plugins->addMenu(QStringLiteral("文件(&F)"));
    files->setObjectName(QStringLiteral("OptionFilePluginMenu"));
    QMenu* visuals = plugins->addMenu(QStringLiteral("视觉(&V)"));
    visuals->setObjectName(QStringLiteral("OptionVisualPluginMenu"));
    // Hooked to the parent menu, because a submenu disabled for being empty could not open to
    // refill itself. The sources are captured by value, as the parameter ends with this call.
    QObject::connect(menu, &QMenu::aboutToShow, plugins, [=] {
        FillConfigMenu(effects, mainWindow, sources.effects);
        FillConfigMenu(files, mainWindow, sources.files);
        FillConfigMenu(visuals, mainWindow, sources.visuals);
    });
    return plugins;
}
