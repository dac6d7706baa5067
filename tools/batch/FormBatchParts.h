// What the parts of the batch window share: its settings key and its buttons' making and binding. Included only by
// the window's own units.
#pragma once

#include "platform/ui/Idle.h"

#include <QPushButton>
#include <QString>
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

inline std::string Str(const QString& text)
{
    return text.toStdString();
}

} // namespace BatchFormParts
