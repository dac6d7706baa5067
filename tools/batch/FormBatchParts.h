// What the parts of the batch window share: its settings key, its buttons' making and binding, and the process
// rows' icons. Included only by the window's own units.
#pragma once

#include "platform/ui/Idle.h"

#include <QPushButton>
#include <QString>
#include <QStyle>
#include <QWidget>

#include <string>

namespace BatchFormParts {

inline constexpr const char* kKey = "Batch";
// A file list row's data: whether the entry is a pattern (else a file's path).
inline constexpr int kPatternRole = Qt::UserRole;

inline QPushButton* ButtonAt(QWidget* parent, const char* text, int x, int y, int width = 100)
{
    auto* button = new QPushButton(QString::fromUtf8(text), parent);
    button->setGeometry(x, y, width, 24);
    return button;
}

inline void Bind(QPushButton* button, TAction* action)
{
    QObject::connect(button, &QPushButton::clicked, action, [action] { action->Execute(); });
    QObject::connect(action, &QAction::changed, button, [action, button] { button->setEnabled(action->isEnabled()); });
}

// A process row's icon by its kind (0 effect preset, 1 chain, 2 edit command).
inline QIcon RowIcon(const QWidget* window, int image)
{
    const QStyle::StandardPixmap icons[] = {QStyle::SP_MediaPlay, QStyle::SP_FileDialogListView,
                                            QStyle::SP_FileDialogDetailedView};
    return window->style()->standardIcon(icons[image < 0 || image > 2 ? 0 : image]);
}

inline std::string Str(const QString& text)
{
    return text.toStdString();
}

} // namespace BatchFormParts
