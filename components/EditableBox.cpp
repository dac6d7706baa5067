#include "components/EditableBox.h"

#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QLineEdit>
#include <QPointer>

void MakeEditableWithoutCompletion(QComboBox* box)
{
    // A box makes a completer only for a line edit that comes without one; the edit comes with this one, which
    // stands in for the moment it takes and is never shown or consulted: it is taken away before the edit is used.
    // The application owns it: one made again after another application (a test's) took the last one away.
    static QPointer<QCompleter> standIn;
    if (!standIn)
        standIn = new QCompleter(QApplication::instance());
    auto* edit = new QLineEdit(box);
    edit->setPalette(box->palette());
    edit->setCompleter(standIn);
    box->setLineEdit(edit);
    box->setCompleter(nullptr);
    // What setEditable does besides: a box its owner has not sized takes the size it asks for.
    if (!box->testAttribute(Qt::WA_Resized))
        box->adjustSize();
}
