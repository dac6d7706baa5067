/*
 * Edits which commands, effects and separators stand on the tool bars and how the bars look. The
 * constructor reads the stored choices into check boxes and fills two arrangers, whose items carry
 * an index into actions_ or into the form's effect list. On OK the rows are turned back into
 * layout texts, compared with the texts read at the start, and the choices are written inside one
 * registry transaction. Bars are rebuilt after the commit, since they take their content from the
 * store.
 */
#include "shell/options/FormToolBars.h"

#include "components/Action.h"
#include "components/Bitton.h"
#include "components/FrameArranger.h"
#include "engine/SXRegistry.h"
#include "platform/ui/Dialogs.h"
#include "shell/control/ControlView.h"
#include "shell/MainForm.h"
#include "shell/ShellTexts.h"
#include "shell/startup/Startup.h"
#include "shell/ToolBarLayout.h"
#include "shell/ToolBars.h"

#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QTabWidget>
#include <QToolBar>

namespace {

// The value passed in is the default, and it is also what comes back unless ReadKeeping replaces
// it with what the key holds.
bool StoredBool(int bar, const char* name, bool value)
{
    ReadKeeping(value, [&](bool d) { return ToolBars::Key(bar).ReadBool(name, d); });
    return value;
}

std::string StoredText(int bar, const char* name, std::string value)
{
    ReadKeeping(value, [&](const std::string& d) { return ToolBars::Key(bar).ReadString(name, d); });
    return value;
}

// A command's caption as a list shows it: without its first "&" (with the brackets a Chinese caption keeps its
// accelerator in) and its trailing dots.
QString ListCaption(const QString& caption)
{
    QString text = caption;
    static const QRegularExpression bracketed(QStringLiteral("\\(&.\\)"));
    // The bracketed form is looked for first, because taking out just the "&" would leave "(O)"
    // behind. "打开(&O)..." loses "(&O)" and then its dots and becomes "打开"; "&Open..." has no
    // brackets, loses the "&" and becomes "Open".
    const QRegularExpressionMatch match = bracketed.match(text);
    const qsizetype amp = text.indexOf(QLatin1Char('&'));
    if (match.hasMatch())
        text.remove(match.capturedStart(), match.capturedLength());
    else if (amp >= 0)
        text.remove(amp, 1);
    while (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

// The title of the menu of the menu bar that holds the action, as a category.
QString MenuTitleOf(QMenuBar* bar, QAction* action)
{
    // A std::function, since the lambda calls itself to go down into submenus at any depth. An
    // action without a submenu is just compared.
    std::function<bool(QMenu*)> holds = [&](QMenu* menu) {
        for (QAction* a : menu->actions())
            if (a == action || (a->menu() && holds(a->menu())))
                return true;
        return false;
    };
    for (QAction* top : bar->actions())
        if (top->menu() && holds(top->menu())) {
            QString title = ListCaption(top->text());
            // Cuts off a bracket that ListCaption left in the title. A title that starts with the
            // bracket is kept whole, so the category does not become empty. An action found in no
            // menu gives an empty category.
            const qsizetype open = title.indexOf(QLatin1Char('('));
            return open > 0 ? title.left(open) : title;
        }
    return {};
}

// The position of the first item equal to name, or -1.
int PositionIn(const std::vector<std::string>& items, const std::string& name)
{
    // The first match wins, so a name stored twice in a layout gets one position and appears once
    // in the dialog.
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i] == name)
            return static_cast<int>(i);
    return -1;
}

// Separators use the same numbering as the commands: in a layout of command, separator, command
// the positions are 0, 1 and 2. The fill methods leave those gaps, and this fills them, so it must
// get the same items they searched.
void AddSeparators(TArrangerFrame* arranger, const std::vector<std::string>& items)
{
    const std::string separator = ToolBars::SeparatorToken();
    for (size_t i = 0; i < items.size() && i < 32767; ++i)
        if (items[i] == separator)
            arranger->AddCurrent(QString::fromStdString(separator), QIcon(), ArrangerItem::kSeparator,
                                 static_cast<int>(i));
}

// Boxes start in the left column at x = 8; the constructor moves the ones of the right column to x
// = 230 afterwards.
TCheck* Check(QWidget* page, const char* name, const char* caption, int y, bool value)
{
    auto* check = new TCheck(page, QString::fromUtf8(caption));
    check->setObjectName(QString::fromLatin1(name));
    check->setGeometry(8, y, 210, 20);
    check->setChecked(value);
    return check;
}

// Writes a boolean when the box differs from the stored value; answers whether it wrote.
bool WriteChanged(int bar, const char* name, bool stored, const TCheck* box)
{
    if (box->isChecked() == stored)
        return false;
    ToolBars::Key(bar).WriteBool(name, box->isChecked());
    return true;
}

} // namespace

// actions_ is filled once, here, and must keep its order while the dialog lives: the arranger
// items hold indices into it, which MainLayoutText turns back into names.
TToolBarForm::TToolBarForm(TMainForm& form) : THDog(&form), form_(form), actions_(form.ActionList())
{
    setObjectName(QStringLiteral("ToolBarForm"));
    setWindowTitle(QStringLiteral("工具栏选项"));
    SetClientSize(476, 376);
    ButtonHelp->SetHelpKey("OptionsToolBar.html");
    Pages = new QTabWidget(this);
    Pages->setGeometry(6, 6, 464, 330);

    auto* main = new QWidget;
    MainArranger = new TArrangerFrame(main);
    MainArranger->setObjectName(QStringLiteral("MainArranger"));
    MainArranger->move(4, 4);
    MainVisible = Check(main, "MainVisible", "显示主工具栏", 262, StoredBool(ToolBars::Main, "Visible", true));
    MainGray = Check(main, "MainGray", "灰色图标", 282, StoredBool(ToolBars::Main, "Gray", false));
    MainText = Check(main, "MainText", "显示文字", 262, StoredBool(ToolBars::Main, "Text", true));
    MainText->move(230, 262);
    // With nothing stored, menu images are on unless the screen reader flag is set.
    MainMenuImages = Check(main, "MainMenuImages", "菜单中显示图标", 282,
                           StoredBool(ToolBars::Main, "MenuImages", !ScreenReaderFlag()));
    MainMenuImages->move(230, 282);
    Pages->addTab(main, QStringLiteral("主要"));

    auto* effect = new QWidget;
    EffectArranger = new TArrangerFrame(effect);
    EffectArranger->setObjectName(QStringLiteral("EffectArranger"));
    EffectArranger->move(4, 4);
    EffectVisible =
        Check(effect, "EffectVisible", "显示效果工具栏", 262, StoredBool(ToolBars::Effect, "Visible", true));
    EffectGray = Check(effect, "EffectGray", "灰色图标", 282, StoredBool(ToolBars::Effect, "Gray", false));
    Pages->addTab(effect, QStringLiteral("效果"));

    auto* control = new QWidget;
    ControlVisible =
        Check(control, "ControlVisible", "显示控制器工具栏", 8, StoredBool(ToolBars::Transport, "Visible", true));
    ControlGray = Check(control, "ControlGray", "灰色图标", 28, StoredBool(ToolBars::Transport, "Gray", false));
    ControlStatus =
        Check(control, "ControlStatus", "显示状态工具栏", 48, StoredBool(ToolBars::Status, "Visible", true));
    ControlLevel = Check(control, "ControlLevel", "显示电平工具栏", 68, StoredBool(ToolBars::Level, "Visible", true));
    Pages->addTab(control, QStringLiteral("控制器"));
    Pages->setCurrentIndex(0);

    // The pages are filled last, when both arrangers exist.
    FillMainPage();
    FillEffectPage();
    ButtonOk->OnClick = [this] { ButtonOkClick(); };
}

void TToolBarForm::FillMainPage()
{
    // Kept as read, so that WriteMainBar can tell whether the user changed the layout.
    mainList_ = StoredText(ToolBars::Main, "List", ToolBars::DefaultMainLayout());
    const std::vector<std::string> items = SplitToolBarLayout(mainList_);
    for (size_t i = 0; i < actions_.size() && i < 32767; ++i) {
        TAction* a = actions_[i];
        // Effects belong to the other page. Commands without an icon or with a negative Tag are
        // not offered either, so a stored layout that names one loses that name when it is read
        // back from the rows.
        if (a->Category == QStringLiteral("Effect") || a->icon().isNull() || a->property("Tag").toInt() < 0)
            continue;
        const QString category = a->Category.isEmpty() ? MenuTitleOf(form_.menuBar(), a) : a->Category;
        const QString caption = category + QStringLiteral(" | ") + ListCaption(a->text());
        // The object name is what the layout text stores; the caption is for display only. A
        // command whose name is not in the layout goes to the available list.
        const int position = PositionIn(items, a->objectName().toStdString());
        if (position >= 0 && position < 32767)
            MainArranger->AddCurrent(caption, a->icon(), static_cast<int>(i), position);
        else
            MainArranger->AddAvailable(caption, a->icon(), static_cast<int>(i));
    }
    AddSeparators(MainArranger, items);
}

void TToolBarForm::FillEffectPage()
{
    // The names are migrated before the text is kept, so old names alone do not make the layout
    // count as changed on OK.
    effectList_ = MigrateToolBarNames(StoredText(ToolBars::Effect, "List", "Default"));
    const std::vector<TEffectAction*>& effects = form_.EffectActions();
    // "Default" is a word in place of a list. Then the effects with a nonzero Tag are taken as
    // current, numbered in the order of the effect list: Tags 1, 0, 2 give positions 0, -1 and 1,
    // and the middle one is merely available. items stays empty in this case, so no separators are
    // added.
    const bool builtin = effectList_ == "Default";
    const std::vector<std::string> items = builtin ? std::vector<std::string>() : SplitToolBarLayout(effectList_);
    int next = 0;
    for (size_t i = 0; i < effects.size() && i < 32767; ++i) {
        TEffectAction* a = effects[i];
        const QString caption = QString::fromStdString(a->EffectLocation());
        const int position =
            builtin ? (a->property("Tag").toInt() != 0 ? next++ : -1) : PositionIn(items, a->EffectLocation());
        if (position >= 0 && position < 32767)
            EffectArranger->AddCurrent(caption, a->icon(), static_cast<int>(i), position);
        else
            EffectArranger->AddAvailable(caption, a->icon(), static_cast<int>(i));
    }
    AddSeparators(EffectArranger, items);
}

std::string TToolBarForm::MainLayoutText() const
{
    std::vector<std::string> items;
    for (int row = 0; row < MainArranger->ToBar->count(); ++row) {
        // The row order is the bar order. The item's action is either the separator mark, which is
        // tested first, or an index into actions_; an index outside the vector is skipped.
        const ArrangerItem data = TArrangerFrame::Data(MainArranger->ToBar->item(row));
        if (data.action == ArrangerItem::kSeparator)
            items.push_back(ToolBars::SeparatorToken());
        else if (data.action >= 0 && static_cast<size_t>(data.action) < actions_.size())
            items.push_back(actions_[static_cast<size_t>(data.action)]->objectName().toStdString());
    }
    return JoinToolBarLayout(items);
}

// The counterpart of MainLayoutText for effects: the same walk over the rows, but the indices
// point into the form's effect list and the stored name is the effect's location.
std::string TToolBarForm::EffectLayoutText() const
{
    const std::vector<TEffectAction*>& effects = form_.EffectActions();
    std::vector<std::string> items;
    for (int row = 0; row < EffectArranger->ToBar->count(); ++row) {
        const ArrangerItem data = TArrangerFrame::Data(EffectArranger->ToBar->item(row));
        if (data.action == ArrangerItem::kSeparator)
            items.push_back(ToolBars::SeparatorToken());
        else if (data.action >= 0 && static_cast<size_t>(data.action) < effects.size())
            items.push_back(effects[static_cast<size_t>(data.action)]->EffectLocation());
    }
    return JoinToolBarLayout(items);
}

bool TToolBarForm::WriteMainBar()
{
    const int bar = ToolBars::Main;
    // Written every time and left out of the result, because ApplyChoices shows or hides the menu
    // images without building a bar.
    ToolBars::Key(bar).WriteBool("MenuImages", MainMenuImages->isChecked());
    bool changed = WriteChanged(bar, "Visible", StoredBool(bar, "Visible", true), MainVisible);
    // "|=" evaluates its right side even when changed is already true. With "||" the first
    // difference would keep the later choices from being written.
    changed |= WriteChanged(bar, "Gray", StoredBool(bar, "Gray", false), MainGray);
    changed |= WriteChanged(bar, "Text", StoredBool(bar, "Text", true), MainText);
    // The switches above are compared with the store as it is now, the layout with the text read
    // when the dialog opened.
    const std::string list = MainLayoutText();
    if (list != mainList_) {
        ToolBars::Key(bar).WriteString("List", list);
        changed = true;
    }
    return changed;
}

bool TToolBarForm::WriteEffectBar()
{
    const int bar = ToolBars::Effect;
    bool changed = WriteChanged(bar, "Visible", StoredBool(bar, "Visible", true), EffectVisible);
    changed |= WriteChanged(bar, "Gray", StoredBool(bar, "Gray", false), EffectGray);
    const std::string list = EffectLayoutText();
    // effectList_ is the migrated text, so this compares the rows with what the page was filled
    // from.
    if (list != effectList_) {
        ToolBars::Key(bar).WriteString("List", list);
        changed = true;
    }
    return changed;
}

// Nothing is reported back: these two bars are not built from the choices here, and ApplyChoices
// sets their visibility on every OK.
void TToolBarForm::WritePaneBars()
{
    ToolBars::Key(ToolBars::Status).WriteBool("Visible", ControlStatus->isChecked());
    ToolBars::Key(ToolBars::Level).WriteBool("Visible", ControlLevel->isChecked());
}

bool TToolBarForm::WriteTransportBar()
{
    const int bar = ToolBars::Transport;
    const bool visible = StoredBool(bar, "Visible", true);
    const bool gray = StoredBool(bar, "Gray", false);
    // One difference is enough to write both values, since either one calls for a new transport
    // bar.
    if (ControlVisible->isChecked() == visible && ControlGray->isChecked() == gray)
        return false;
    ToolBars::Key(bar).WriteBool("Visible", ControlVisible->isChecked());
    ToolBars::Key(bar).WriteBool("Gray", ControlGray->isChecked());
    return true;
}

TToolBarForm::Changes TToolBarForm::WriteChoices()
{
    // Covers all four writers. If one throws, Commit is not reached and no Changes are returned,
    // so the caller has nothing to apply.
    Registry::Transaction transaction;
    Changes changes;
    changes.main = WriteMainBar();
    changes.effect = WriteEffectBar();
    WritePaneBars();
    changes.transport = WriteTransportBar();
    transaction.Commit();
    return changes;
}

void TToolBarForm::ApplyChoices(const Changes& changes)
{
    ToolBars& bars = form_.Bars();
    bars.ShowMenuImages(MainMenuImages->isChecked());
    // The builders read the store, so this must run after WriteChoices has committed.
    if (changes.main)
        bars.BuildMainToolBar();
    if (changes.effect)
        bars.BuildEffectToolBar();
    // True when there is no control view or it is not visible. The status and level bars are shown
    // only then: with the view open both stay hidden even if their boxes are checked, and the
    // stored choice is unaffected.
    const bool controlHidden = !(form_.Control() && form_.Control()->isVisible());
    bars.Get(ToolBars::Status)->setVisible(ControlStatus->isChecked() && controlHidden);
    bars.Get(ToolBars::Level)->setVisible(ControlLevel->isChecked() && controlHidden);
    if (changes.transport)
        bars.BuildControlToolBar();
    // Comes last, when the bars have been built and their visibility is set.
    bars.SizeLevelBar();
}

void TToolBarForm::ButtonOkClick()
{
    Changes changes;
    try {
        changes = WriteChoices();
    } catch (const Registry::Error& e) {
        MessageDlg(kToolBarsNotSavedText + std::string(e.what()), mtWarning, mbOK);
        // Resetting the modal result keeps the dialog open, and the return skips ApplyChoices, so
        // the bars on screen still match the store.
        SetModalResult(mrNone);
        return;
    }
    ApplyChoices(changes);
}

void OptionToolBarExecute(TMainForm* form)
{
    if (!form)
        return;
    TToolBarForm dialog(*form);
    // The result is not needed: ButtonOkClick has already written and applied everything by the
    // time an OK closes the dialog.
    dialog.ShowModal();
}
