/*
 * Moves the information fields of a sound between a Sap::InfoList, the edit boxes of a dialog, a
 * shared clipboard list and the registry. One table, indexed by field number, supplies the
 * registry value names, the captions and the limits. TransferField finds a box by that same name
 * and carries one field in either direction; loading, OK, copy and paste are all loops over it.
 * The edited list changes only on OK, and EditInformation compares it with a snapshot to tell
 * whether anything changed.
 */
#include "tools/dialogs/FormInformation.h"

#include "components/Bitton.h"
#include "engine/SXLists.h"
#include "engine/SXRegistry.h"
#include "platform/ui/Idle.h"
#include "sdk/Sap.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace {

// A row's position in the table is its field index, so rows must stay in the order of the Sap
// field constants. Renaming a row also changes the registry value it is stored under.
struct FieldLayout {
    const char* name;    // value name and edit box name
    const char* caption; // the box's label; null: the dialog shows no box
    int maxLength;
};

// By field index.
constexpr FieldLayout kFields[Sap::InfoFieldCount] = {
    {"Album", "专辑(&A)：", 200},       {"Artist", "艺术家(&R)：", 200}, {"Copyright", "版权(&C)：", 200},
    {"Description", "描述(&D)：", 500}, {"Date", "日期(&T)：", 100},     {"Genre", "流派(&G)：", 200},
    {"Title", "标题(&I)：", 200},       {"URL", "URL(&U)：", 200},       {"Tool", nullptr, 0},
    {"TrackNumber", "音轨号(&N)：", 7}, {"ISRC", "ISRC(&S)：", 100},     {"AlbumArtist", "专辑艺术家(&B)：", 200},
};

// The order the boxes stand in, top to bottom.
constexpr int kShownOrder[] = {Sap::InfoTitle, Sap::InfoArtist, Sap::InfoAlbum,      Sap::InfoAlbumArtist,
                               Sap::InfoTrack, Sap::InfoGenre,  Sap::InfoDate,       Sap::InfoCopyright,
                               Sap::InfoIsrc,  Sap::InfoUrl,    Sap::InfoDescription};

// A multi-line box has no length limit of its own: a longer text (typed or pasted) is cut back.
void LimitLength(QPlainTextEdit* box, int maxLength)
{
    // The box is also the context object of the connection, so the handler goes away together with
    // the box it captures.
    QObject::connect(box, &QPlainTextEdit::textChanged, box, [box, maxLength] {
        const QString text = box->toPlainText();
        // This also ends the recursion: setPlainText below raises textChanged again, and that
        // nested call finds the text within the limit.
        if (text.size() <= maxLength)
            return;
        QTextCursor cursor = box->textCursor();
        // Setting the text resets the cursor, so its place is worked out beforehand and kept
        // inside the shortened text. With a limit of 500, a cursor at 520 lands at 500 and one at
        // 100 stays at 100.
        const int position = std::min<int>(cursor.position(), maxLength);
        box->setPlainText(text.left(maxLength));
        cursor = box->textCursor();
        cursor.setPosition(position);
        box->setTextCursor(cursor);
    });
}

void Bind(TButton* button, TAction* action)
{
    button->OnClick = [action] { action->Execute(); };
    // The button hears only of later changes; the action's state at the time of binding is not
    // copied.
    QObject::connect(action, &QAction::changed, button, [button, action] { button->setEnabled(action->isEnabled()); });
}

// A flag of its own rather than a test of the list, because copying a dialog with empty boxes also
// counts as filled.
bool clipboardFilled = false;

// A field's text, none when it is unset.
std::optional<std::string> FieldText(Sap::InfoList& list, int field)
{
    // The text is copied so that it stays comparable after the list has been edited. Unset and
    // empty remain different results.
    const char* text = list.Get(field);
    return text ? std::optional<std::string>(text) : std::nullopt;
}

} // namespace

const char* InfoFieldName(int field)
{
    return field >= 0 && field < Sap::InfoFieldCount ? kFields[field].name : nullptr;
}

// An empty text stored by WriteInfoValues comes back as an unset field.
void ReadInfoValues(SXRegistry& registry, Sap::InfoList& list)
{
    for (int i = 0; i < Sap::InfoFieldCount; ++i) {
        const std::string text = registry.ReadString(kFields[i].name, "");
        list.Set(i, text.empty() ? nullptr : text.c_str());
    }
}

void WriteInfoValues(SXRegistry& registry, Sap::InfoList& list)
{
    for (int i = 0; i < Sap::InfoFieldCount; ++i) {
        if (const char* text = list.Get(i))
            registry.WriteString(kFields[i].name, text);
        else
            registry.DeleteValue(kFields[i].name);
    }
}

SXInfoList& InfoClipboard()
{
    // Built at the first call and shared by every dialog after that.
    static SXInfoList clipboard;
    return clipboard;
}

bool InfoClipboardFilled()
{
    return clipboardFilled;
}

// ---------------------------------------------------------------------------------------------- TInformationForm

TInformationForm::TInformationForm(QWidget* owner, Sap::InfoList& list) : THDog(owner), list_(list)
{
    setObjectName(QStringLiteral("InformationForm"));
    setWindowTitle(QStringLiteral("文件信息"));
    SetClientSize(430, 378);
    ButtonHelp->SetHelpKey("FileInformation.html");
    constexpr int kLabelWidth = 100, kBoxLeft = 112, kBoxWidth = 310, kRow = 26;
    int y = 8;
    // Each single-line row advances y by 26 and the description by 70. Ten rows put the
    // description at 8 + 10 x 26 = 268, and it ends at 332.
    for (int field : kShownOrder) {
        const FieldLayout& f = kFields[field];
        auto* label = new QLabel(QString::fromUtf8(f.caption), this);
        label->setGeometry(8, y + 2, kLabelWidth, 17);
        QWidget* box = nullptr;
        if (field == Sap::InfoDescription) {
            auto* text = new QPlainTextEdit(this);
            // Tab moves on to the next control instead of entering a tab character in the text.
            text->setTabChangesFocus(true);
            text->setGeometry(kBoxLeft, y, kBoxWidth, 64);
            LimitLength(text, f.maxLength);
            box = text;
            y += 64 + 6;
        } else {
            auto* line = new QLineEdit(this);
            line->setMaxLength(f.maxLength);
            const int width = field == Sap::InfoTrack ? 80 : field == Sap::InfoDate ? 150 : kBoxWidth;
            line->setGeometry(kBoxLeft, y, width, 21);
            box = line;
            if (field == Sap::InfoDate) {
                auto* hint = new QLabel(QStringLiteral("YYYY/MM/DD HH:MM:SS"), this);
                // The hint fills what the short date box leaves free: it starts at 112 + 150 + 8 =
                // 270 and is 310 - 150 - 8 = 152 wide.
                hint->setGeometry(kBoxLeft + width + 8, y + 2, kBoxWidth - width - 8, 17);
            }
            y += kRow;
        }
        // TransferField looks the box up by this name; a box without it would be neither filled
        // nor read.
        box->setObjectName(QString::fromLatin1(f.name));
        label->setBuddy(box);
    }

    ActionCopy = new TAction(this);
    ActionCopy->setText(QStringLiteral("复制"));
    ActionCopy->setToolTip(QStringLiteral("复制信息到剪贴板"));
    ActionCopy->OnExecute = [this](TAction*) { CopyExecute(); };
    ActionPaste = new TAction(this);
    ActionPaste->setText(QStringLiteral("粘贴"));
    ActionPaste->setToolTip(QStringLiteral("从剪贴板粘贴信息"));
    ActionPaste->OnExecute = [this](TAction*) { PasteExecute(); };
    ActionPaste->OnUpdate = [this](TAction*) { PasteUpdate(); };
    const int buttonTop = ButtonOk->y();
    Copy = new TButton(this, ActionCopy->text());
    Copy->setObjectName(QStringLiteral("Copy"));
    Copy->setToolTip(ActionCopy->toolTip());
    Copy->setGeometry(8, buttonTop, 75, ButtonOk->height());
    Bind(Copy, ActionCopy);
    Paste = new TButton(this, ActionPaste->text());
    Paste->setObjectName(QStringLiteral("Paste"));
    Paste->setToolTip(ActionPaste->toolTip());
    Paste->setGeometry(88, buttonTop, 75, ButtonOk->height());
    Bind(Paste, ActionPaste);
    // Must follow Bind: with an empty clipboard this disables the action, and only that change
    // signal greys the button.
    PasteUpdate();

    ButtonOk->OnClick = [this] { ButtonOkClick(); };
    for (int i = 0; i < Sap::InfoFieldCount; ++i)
        TransferField(list_, i, false);
}

// Does the work for one field by searching the form's controls for the object name. The first
// match ends the search, and an index out of range or a name without a box changes nothing.
void TInformationForm::TransferField(Sap::InfoList& list, int index, bool toList)
{
    const char* name = InfoFieldName(index);
    if (!name)
        return;
    const QString wanted = QString::fromLatin1(name);
    for (QWidget* child : ControlChildren(this)) {
        if (child->objectName() != wanted)
            continue;
        auto* line = qobject_cast<QLineEdit*>(child);
        auto* text = qobject_cast<QPlainTextEdit*>(child);
        if (!line && !text)
            return;
        if (toList) {
            // Text leaves the box as UTF-8, matching the fromUtf8 used when a list is shown.
            const std::string value = (line ? line->text() : text->toPlainText()).toStdString();
            list.Set(index, value.empty() ? nullptr : value.c_str());
        } else {
            const char* value = list.Get(index);
            const QString shown = QString::fromUtf8(value ? value : "");
            if (line)
                line->setText(shown);
            else
                text->setPlainText(shown);
        }
        return;
    }
}

// The only place that writes to list_, so leaving the dialog without OK keeps the caller's fields
// as they were.
void TInformationForm::ButtonOkClick()
{
    for (int i = 0; i < Sap::InfoFieldCount; ++i)
        TransferField(list_, i, true);
}

// Takes the texts as they stand in the boxes, including edits not yet confirmed with OK.
void TInformationForm::CopyExecute()
{
    for (int i = 0; i < Sap::InfoFieldCount; ++i)
        TransferField(InfoClipboard(), i, true);
    clipboardFilled = true;
    PasteUpdate();
}

// Replaces the content of every box, so a field unset in the clipboard empties its box. The edited
// list is not touched until OK.
void TInformationForm::PasteExecute()
{
    for (int i = 0; i < Sap::InfoFieldCount; ++i)
        TransferField(InfoClipboard(), i, false);
}

void TInformationForm::PasteUpdate()
{
    ActionPaste->setEnabled(clipboardFilled);
}

bool EditInformation(QWidget* owner, Sap::InfoList& list)
{
    // Taken before the dialog runs, because the form edits the caller's list in place and the old
    // texts would be gone afterwards.
    std::vector<std::optional<std::string>> before;
    for (int i = 0; i < Sap::InfoFieldCount; ++i)
        before.push_back(FieldText(list, i));
    TInformationForm form(owner, list);
    if (form.ShowModal() != mrOk)
        return false;
    // A field that was unset and whose box is still empty is unset again by OK, so it compares
    // equal. The tool field has no box and therefore keeps its text.
    for (int i = 0; i < Sap::InfoFieldCount; ++i)
        if (FieldText(list, i) != before[static_cast<size_t>(i)])
            return true;
    return false;
}
