// The pictures of the main window's commands on the tool bars and in the menus: small drawings made once, by the
// command's action name. Main thread only.
#pragma once

#include <QIcon>
#include <QString>

// The picture of a command, or a null icon for a command without one.
QIcon MainActionIcon(const QString& name);
