/*
 * Runs a dialog that saves, loads and deletes named presets, and a derived dialog that hosts a
 * plugin's property page above the preset controls. The base owns the list, the questions and the
 * error messages, and leaves storage to ListPresets, LoadPreset, SavePreset and DeletePreset,
 * which the page dialog implements on the registry. The page's window is created at the first
 * show; the dialog then grows by the page's height and the preset controls shift down. The picking
 * flag is raised while code changes the preset box, so that its signals are ignored.
 */
#include "components/FormPreset.h"

#include "components/Bitton.h"
#include "components/EditableBox.h"
#include "engine/KeyName.h"
#include "engine/SXRegistry.h"
#include "engine/Texts.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Idle.h"
#include "plugins/ConfigStream.h"
#include "plugins/Presets.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QGroupBox>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QResizeEvent>
#include <QUrl>

#include <algorithm>
#include <vector>

namespace {

// The pictures of the two preset buttons: a plus and a cross.
QImage ButtonPicture(bool add)
{
    QImage image(11, 11, QImage::Format_RGB32);
    image.fill(QColor(255, 0, 255)); // the transparent colour
    QPainter painter(&image);
    painter.setPen(QPen(add ? QColor(0, 128, 0) : QColor(160, 0, 0), 2));
    if (add) {
        painter.drawLine(5, 1, 5, 9);
        painter.drawLine(1, 5, 9, 5);
    } else {
        painter.drawLine(2, 2, 8, 8);
        painter.drawLine(8, 2, 2, 8);
    }
    return image;
}

TBitton* PresetButton(QWidget* parent, int x, bool add, const char* hint)
{
    auto* button = new TBitton(parent);
    button->setGeometry(x, 16, 21, 21);
    button->SetImage(ButtonPicture(add));
    button->setToolTip(QString::fromUtf8(hint));
    button->FocusAllowed = true;
    button->SetTabStop(true);
    return button;
}

std::string Utf8(const QString& text)
{
    return text.toUtf8().toStdString();
}

class PageHelp : public PluginHelpHost {
public:
    void OpenDocument(const std::string& document) override
    {
        QDesktopServices::openUrl(QUrl::fromUserInput(QString::fromStdString(document)));
    }
    // Both jumps end in the global HelpJump; helpFile is not used. The leading :: is needed
    // because the member of the same name hides the global function.
    void HelpJump(const std::string& helpFile, const std::string& topic) override { ::HelpJump(topic); }
    void ProgramHelpJump(const std::string& topic) override { ::HelpJump(topic); }
};

// The number of TPageForm objects alive, raised in the constructor, lowered in the destructor and
// read by Count.
int pageForms = 0;

} // namespace

void ShowPageHelp(const char* topic, const std::string& folder)
{
    PageHelp host;
    ShowPluginHelp(host, topic, folder);
}

// ---- TPresetForm ----

TPresetForm::TPresetForm(QWidget* owner) : THDog(owner)
{
    setWindowTitle(QStringLiteral("预置"));
    SetClientSize(326, 87);
    ButtonOk->setGeometry(5, 57, 75, 25);
    ButtonCancel->setGeometry(85, 57, 75, 25);
    ButtonHelp->setGeometry(245, 57, 75, 25);

    PresetGroup = new QGroupBox(QStringLiteral(" 预置(&P) "), this);
    PresetGroup->setGeometry(5, 0, 279, 47);
    PresetBox = new QComboBox(PresetGroup);
    PresetBox->setGeometry(9, 16, 204, 21);
    // Has to come before the lineEdit() call below, since a combo box that is not editable has no
    // line edit.
    MakeEditableWithoutCompletion(PresetBox);
    // Pressing Enter adds no entry; the list grows only from ListPresets and from a successful
    // save.
    PresetBox->setInsertPolicy(QComboBox::NoInsert);
    PresetBox->setMaxVisibleItems(12);
    PresetBox->lineEdit()->setMaxLength(100);
    AddPreset = PresetButton(PresetGroup, 220, true, "添加当前设置为一个新的预置");
    RemovePreset = PresetButton(PresetGroup, 248, false, "删除当前预置");
    AddPreset->OnClick = [this] { AddPresetClick(); };
    RemovePreset->OnClick = [this] { RemovePresetClick(); };
    // Picking an item loads it; typing only changes what the buttons offer.
    connect(PresetBox, &QComboBox::activated, this, [this] {
        if (!picking)
            PresetBoxChange();
    });
    connect(PresetBox, &QComboBox::editTextChanged, this, [this] {
        if (!picking)
            UpdateButtons();
    });
    // From here on, Follow moves the controls by the difference to this size.
    anchored = size();
}

void TPresetForm::SetClientSize(int width, int height)
{
    THDog::SetClientSize(width, height);
    // Qt delays the resizeEvent of a hidden widget until it is shown, so the controls are moved
    // here at once.
    Follow();
}

void TPresetForm::Follow()
{
    const QSize delta = size() - anchored;
    // Stored before anything moves: when a resizeEvent later reports a size that SetClientSize
    // already handled, the difference is null and the group is not moved twice.
    anchored = size();
    if (PresetGroup && !delta.isNull())
        FollowAnchors(delta);
}

void TPresetForm::UpdateButtons()
{
    RemovePreset->SetEnabled(TextIndex() >= 0);
    AddPreset->SetEnabled(!PresetBox->currentText().isEmpty());
}

int TPresetForm::TextIndex() const
{
    // An exact, case-sensitive match of the whole text, or -1. The text is searched because the
    // current index need not agree with what has been typed: "Bright" and "bright" are two
    // presets.
    return PresetBox->findText(PresetBox->currentText(), Qt::MatchFixedString | Qt::MatchCaseSensitive);
}

void TPresetForm::DoShow()
{
    // Rebuilds the list while keeping the typed text. The flag silences editTextChanged, so the
    // button states are set by hand further down.
    picking = true;
    const QString text = PresetBox->currentText();
    PresetBox->clear();
    ListPresets();
    PresetBox->model()->sort(0);
    // Adding the first item to an empty combo box selects it and overwrites the text; the
    // selection is cleared before the saved text is put back.
    PresetBox->setCurrentIndex(-1);
    PresetBox->setEditText(text);
    if (text.isEmpty())
        AddPreset->SetEnabled(false);
    else if (const int i = TextIndex(); i >= 0)
        PresetBox->setCurrentIndex(i);
    RemovePreset->SetEnabled(PresetBox->currentIndex() >= 0 && TextIndex() >= 0);
    picking = false;
    THDog::DoShow();
}

void TPresetForm::PresetBoxChange()
{
    const int i = TextIndex();
    // Loads only when the chosen row is the one whose name is in the box. A refusal and an
    // exception from LoadPreset end in the same message.
    if (i >= 0 && PresetBox->currentIndex() == i) {
        const std::string name = Utf8(PresetBox->currentText());
        bool loaded = false;
        try {
            loaded = LoadPreset(name);
        } catch (...) {
            loaded = false;
        }
        if (!loaded)
            MessageDlg(std::string(InterfaceText(Text::CannotLoadPreset)) + name, mtError, mbOK);
    }
    UpdateButtons();
}

void TPresetForm::AddPresetClick()
{
    const QString text = PresetBox->currentText();
    const std::string name = Utf8(text);
    // Every kind keeps its presets under keys or values named after them: a name that would reach another key is
    // refused here, once for all kinds, before anything is stored or listed.
    if (!IsKeyName(name)) {
        MessageDlg(std::string(InterfaceText(Text::CannotSavePreset)) + name + "\n" + kKeyNameRule, mtError, mbOK);
        return;
    }
    // Looked up before saving, since it decides two things: whether to ask about replacing, and
    // whether the list needs a new entry afterwards.
    const bool exists = TextIndex() >= 0;
    if (exists && MessageDlg(std::string(InterfaceText(Text::ReplacePresetQuestion)) + name, mtConfirmation,
                             mbYes | mbNo) != mrYes)
        return;
    bool saved = false;
    try {
        saved = SavePreset(name);
    } catch (...) {
        saved = false;
    }
    if (!saved) {
        MessageDlg(std::string(InterfaceText(Text::CannotSavePreset)) + name, mtError, mbOK);
        return;
    }
    if (!exists) {
        picking = true;
        PresetBox->addItem(text);
        PresetBox->model()->sort(0);
        // Sorting may have moved the new entry, so its row is looked up again: "B" added to "A"
        // and "C" starts at row 2 and ends at row 1.
        PresetBox->setCurrentIndex(TextIndex());
        picking = false;
    }
    RemovePreset->SetEnabled(true);
}

void TPresetForm::RemovePresetClick()
{
    const int i = TextIndex();
    if (i < 0)
        return;
    const QString text = PresetBox->currentText();
    const std::string name = Utf8(text);
    if (MessageDlg(std::string(InterfaceText(Text::DeletePresetQuestion)) + name, mtConfirmation, mbYes | mbNo) !=
        mrYes)
        return;
    DeletePreset(name);
    picking = true;
    PresetBox->removeItem(i);
    // Removing the current item makes the combo box select a neighbour. Clearing that and
    // restoring the text leaves the deleted name in the box, ready to be saved again.
    PresetBox->setCurrentIndex(-1);
    PresetBox->setEditText(text);
    picking = false;
    RemovePreset->SetEnabled(false);
    AddPreset->SetEnabled(!text.isEmpty());
}

void TPresetForm::resizeEvent(QResizeEvent* event)
{
    THDog::resizeEvent(event);
    Follow();
}

void TPresetForm::FollowAnchors(QSize delta)
{
    // The preset group keeps its distance to the right and bottom edges.
    PresetGroup->move(PresetGroup->pos() + QPoint(delta.width(), delta.height()));
}

// ---- TPageForm ----

TPageForm::TPageForm(QWidget* owner, Sbase::Page* hosted, Sbase::PluginObject* plugin, std::string key)
    : TPresetForm(owner), page(hosted), object(plugin), keyText(std::move(key))
{
    // The dialog takes over the hosted page and releases it in the destructor; the plugin object
    // is only used, not released here. Either may be null, which the methods that can run without
    // them check.
    ++pageForms;
    setWindowTitle(QStringLiteral("属性"));
    SetClientSize(width(), 89);
    ButtonOk->move(ButtonOk->x(), 59);
    ButtonCancel->move(ButtonCancel->x(), 59);
    ButtonHelp->move(ButtonHelp->x(), 59);
    PresetGroup->move(PresetGroup->x(), 2);
    ButtonApply = new TButton(this, QStringLiteral("应用(&A)"));
    ButtonApply->setGeometry(165, 59, 75, 25);
    ApplyAction = new TAction(this);
    ApplyAction->setText(QStringLiteral("应用(&A)"));
    ApplyAction->setEnabled(false);
    ApplyAction->OnExecute = [this](TAction*) { ApplyActionExecute(); };
    ApplyAction->OnUpdate = [this](TAction* action) { action->setEnabled(CanApply()); };
    // The button mirrors the action: Update runs CanApply, a change of the action's state reaches
    // the button through this signal, and a click goes back through Execute.
    connect(ApplyAction, &QAction::changed, ButtonApply, [this] { ButtonApply->setEnabled(ApplyAction->isEnabled()); });
    ButtonApply->setEnabled(false);
    ButtonApply->OnClick = [this] { ApplyAction->Execute(); };
    ButtonOk->OnClick = [this] { ButtonOkClick(); };
    ButtonHelp->OnClick = [this] { ButtonHelpClick(); };
    PagePanel = new QWidget(this);
    // No height until CreatePage knows the page's size.
    PagePanel->setGeometry(0, 0, width(), 0);
    PagePanel->setFocusPolicy(Qt::TabFocus);
    if (page && (page->GetFlags() & Sbase::PageSizeable))
        setSizeGripEnabled(true);
}

TPageForm::~TPageForm()
{
    --pageForms;
    // Qt deletes child widgets after this body has run, so the panel still exists while the page
    // is hidden and released.
    if (page) {
        // The page's form lives in the panel: the page takes it back before it is released.
        page->Hide();
        page->Release();
    }
}

int TPageForm::Count()
{
    return pageForms;
}

std::string TPageForm::PresetSection() const
{
    return MakeObjectPresetKey(keyText, object, false);
}

void TPageForm::ListPresets()
{
    if (!object)
        return;
    try {
        // The section comes from the key text and the object, the key below it from the object's
        // name. Each value there is one preset, and the value's name is the preset's name.
        SXRegistry registry(PresetSection(), object->GetName());
        std::vector<std::string> names;
        registry.GetValueNames(names);
        for (const std::string& name : names)
            PresetBox->addItem(QString::fromStdString(name));
    } catch (...) {
        // A store that cannot be read lists nothing.
    }
}

bool TPageForm::LoadPreset(const std::string& name)
{
    // Expects an object. Without one, ListPresets and SavePreset add nothing to the list, so
    // PresetBoxChange finds no match to load.
    SXRegistry registry(PresetSection(), object->GetName());
    SXReadConfig stream(registry, name); // throws for a missing value: a failed load
    return object->ReadConfig(&stream);
}

bool TPageForm::SavePreset(const std::string& name)
{
    // The page is applied first, so what gets written is the object's state after its edits were
    // accepted; if Apply refuses, nothing is stored.
    if (!page || !object || !page->Apply())
        return false;
    try {
        // The configuration is collected in memory before the registry is opened, so a failing
        // WriteConfig leaves an existing preset of that name as it was.
        SXWriteConfig stream;
        if (!object->WriteConfig(&stream))
            return false;
        SXRegistry registry(PresetSection(), object->GetName());
        stream.SaveToRegistry(registry, name);
        return true;
    } catch (...) {
        return false;
    }
}

void TPageForm::DeletePreset(const std::string& name)
{
    try {
        SXRegistry registry(PresetSection(), object->GetName());
        registry.DeleteValue(name);
    } catch (...) {
    }
}

bool TPageForm::SaveDefaultPreset()
{
    // Replaces an earlier default without asking, and does not touch the list, which shows the new
    // name after the next DoShow.
    return SavePreset(InterfaceText(Text::DefaultPreset));
}

bool TPageForm::CanApply()
{
    return ButtonApply->isVisible() && page && (page->GetFlags() & Sbase::PageCanApply);
}

void TPageForm::ApplyActionExecute()
{
    if (page)
        page->Apply();
}

void TPageForm::ButtonOkClick()
{
    // A page that refuses its values keeps the dialog open; without a page OK simply closes it.
    if (page && !page->Apply())
        SetModalResult(mrNone);
}

void TPageForm::ButtonHelpClick()
{
    if (page)
        ShowPageHelp(page->GetHelpTopic(), keyText);
}

void TPageForm::InitiateAction()
{
    // Brings the Apply button up to date with CanApply before the page gets its own idle call.
    ApplyAction->Update();
    if (page)
        page->Idle();
}

void TPageForm::CreatePage()
{
    // Needs a page, which showEvent checks.
    QWidget* window = page->CreateWindow(PagePanel);
    if (page->GetFlags() & Sbase::PageIsForm) {
        if (window) {
            // Qt::Widget strips the window flags, so a top-level form becomes a plain child of the
            // panel. setParent also hides it, hence the show() at the end.
            window->setParent(PagePanel, Qt::Widget);
            window->move(0, 0);
        }
        PagePanel->setFocusPolicy(Qt::NoFocus);
    }
    const int w = page->GetWidth();
    const int h = page->GetHeight();
    if (ButtonHelp->isVisibleTo(this))
        ButtonHelp->setEnabled((page->GetFlags() & Sbase::PageHasHelp) != 0);
    // The height without the page, taken before growing; later resizes subtract it to find the
    // page's share.
    baseClientHeight = height();
    // A page of 400 by 200 turns 326 by 89 into 400 by 289. The difference of 74 and 200 takes the
    // preset group from (5, 2) to (79, 202) and the Apply button from (165, 59) to (239, 259),
    // which frees the top for the panel.
    SetClientSize(std::max(width(), w), baseClientHeight + h);
    PagePanel->setGeometry(0, 0, width(), h);
    if (window) {
        window->show();
        ChainPage(window);
    }
}

void TPageForm::ChainPage(QWidget* window)
{
    // Tab leaves the page's last control for the preset box and Shift+Tab leaves its first for Help: the page stands
    // between Help and the presets in the focus chain. The page's controls lead the chain, so the dialog starts in
    // the page's first text field (a value to type) and in the preset name only when the page has none.
    std::vector<QWidget*> chain;
    // The focus chain is a ring through the whole dialog, so the walk ends on returning to window
    // and keeps only its descendants. A control with a focus proxy is left out because its focus
    // goes to the proxy.
    for (QWidget* w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain())
        if (window->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy())
            chain.push_back(w);
    chain.insert(chain.end(), {PresetBox, AddPreset, RemovePreset, ButtonOk, ButtonCancel, ButtonApply, ButtonHelp});
    // The pairs have to be linked front to back, each starting from the control placed just
    // before.
    for (size_t i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
    // The chain reaches the page's controls directly: the panel itself takes no focus.
    PagePanel->setFocusPolicy(Qt::NoFocus);
}

void TPageForm::showEvent(QShowEvent* event)
{
    // Only the first show builds the page; spontaneous events come from the window system, for
    // instance when a minimized window is restored.
    if (!shown && page && !event->spontaneous()) {
        CreatePage();
        page->SetSize(width(), height() - baseClientHeight);
        // Set last, so that resize events raised while CreatePage grows the dialog do not reach
        // the page; it gets its size once, from the line above.
        shown = true;
    }
    TPresetForm::showEvent(event);
    if (page && (page->GetFlags() & Sbase::PageSizeable)) {
        // A sizeable page makes the dialog sizeable, down to the size it needs.
        setMinimumSize(size());
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
}

void TPageForm::DoShow()
{
    TPresetForm::DoShow();
    if (page)
        page->Show();
}

void TPageForm::resizeEvent(QResizeEvent* event)
{
    TPresetForm::resizeEvent(event);
    if (!shown || !page)
        return;
    // The page receives all the extra space: with a base height of 89, a dialog 350 high leaves it
    // 261.
    PagePanel->resize(width(), height() - baseClientHeight);
    page->SetSize(width(), height() - baseClientHeight);
}

void TPageForm::FollowAnchors(QSize delta)
{
    TPresetForm::FollowAnchors(delta);
    // The constructor resizes the dialog before it creates this button, and that resize already
    // arrives here.
    if (ButtonApply)
        ButtonApply->move(ButtonApply->pos() + QPoint(delta.width(), delta.height()));
}
