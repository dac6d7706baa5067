/*
 * Builds an effect chain as a column of link buttons over a preview train, and keeps the two in
 * step: an effect goes into the train before its button is made, and leaves it before its button
 * is deleted. Tree drops, double clicks and the add button share one path, ChainWindowDragDrop to
 * AddLink, while loading a preset fills the train first and then makes the buttons from it.
 * Playback is stopped before an edit made here, since the player reads the train from its own
 * thread. The counter settingsOpen locks removal, presets and closing while settings windows run
 * their nested loops, and modified decides whether closing asks first. The small chooser at the
 * end lists the stored chains by name.
 */
#include "tools/chains/FormChain.h"

#include "components/Bitton.h"
#include "components/FramePreview.h"
#include "effects/EffectRunner.h"
#include "engine/DocumentTrain.h"
#include "engine/SException.h"
#include "engine/Texts.h"
#include "engine/TransportServices.h"
#include "pages/effects/EffectIcons.h"
#include "pages/effects/FrameEffectSelect.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Color.h"
#include "platform/ui/Dialogs.h"
#include "tools/chains/ChainPreset.h"
#include "tools/chains/FormEffect.h"

#include <QApplication>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QWindow>

namespace {

constexpr int kLinkWidth = 200;
constexpr int kLinkHeight = 38;

// The effects a chain cannot hold: 0x80 (a required analysis of its own sound), 0x100 and 0x800.
constexpr unsigned kNotInChains = 0x980;

// The picture behind a link's icon: a ring for the icon with the chain's joints above and below it.
QImage ChainPicture()
{
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(96, 96, 96), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(5, 3, 22, 22), 6, 6);
    painter.drawLine(QPointF(16, 0), QPointF(16, 3));
    painter.drawLine(QPointF(16, 25), QPointF(16, 32));
    return image;
}

// A window opened from a link has no owner; the editor is modal, so a window outside it would be blocked from
// input. Made a transient child of the editor as it shows (before its blocked state is settled), it is not.
class LinkWindowAdopter : public QObject {
public:
    // The filter sits on the application because the settings window does not exist yet when the
    // adopter is made. It sees the events of all objects on this thread, so it lives just as long
    // as one ShowEffectSettings call.
    explicit LinkWindowAdopter(QWidget* editor) : editor(editor) { qApp->installEventFilter(this); }
    ~LinkWindowAdopter() override { qApp->removeEventFilter(this); }
    LinkWindowAdopter(const LinkWindowAdopter&) = delete;
    LinkWindowAdopter& operator=(const LinkWindowAdopter&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Show)
            return false;
        // Other widgets show during the same loop, such as message boxes and the page's controls;
        // the cast leaves them alone. Both native windows must exist, as the transient link joins
        // window handles and not widgets.
        auto* window = qobject_cast<TEffectWrapper*>(watched);
        if (window && editor && !window->parentWidget() && window->windowHandle() && editor->windowHandle())
            window->windowHandle()->setTransientParent(editor->windowHandle());
        // False lets the Show event go on to its window; true would swallow it.
        return false;
    }

private:
    // Turns null by itself if the editor is destroyed while a nested loop still runs with the
    // filter installed.
    QPointer<QWidget> editor;
};

TButton* MakeButton(QWidget* parent, const char* caption, int x, int y, int width)
{
    auto* button = new TButton(parent, QString::fromUtf8(caption));
    button->setGeometry(x, y, width, 25);
    return button;
}

} // namespace

// ---- TChainLink, TChainWindow ----

TChainLink::TChainLink(QWidget* parent, Sfx::Effect* effect, std::string moduleName)
    : QPushButton(parent), ModuleName(std::move(moduleName)), Effect(effect)
{
    // The height of 38 leaves 3 pixels above and below the 32 pixel icon. AddLink sets the final
    // position.
    setGeometry(0, 0, kLinkWidth, kLinkHeight);
    setIconSize(QSize(32, 32));
}

TChainWindow::TChainWindow(QWidget* parent) : QScrollArea(parent)
{
    setAcceptDrops(true);
    // The viewport covers the scroll area, so the mouse is over it during a drag; the scroll area
    // passes the viewport's drag events to the handlers below.
    viewport()->setAcceptDrops(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bar that came and went would change the width left for the links, which have a fixed
    // width.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

namespace {

// A drop copies: a move would make the effect tree take the dragged node out of itself.
bool AcceptCopy(QDropEvent* event, const std::function<bool(QObject*)>& over)
{
    // Without a callback nothing may be dropped; calling an empty std::function would throw.
    if (!over || !over(event->source())) {
        event->ignore();
        return false;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    return true;
}

} // namespace

void TChainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    AcceptCopy(event, OnDragOver);
}

void TChainWindow::dragMoveEvent(QDragMoveEvent* event)
{
    AcceptCopy(event, OnDragOver);
}

void TChainWindow::dropEvent(QDropEvent* event)
{
    // The source is tested again at the drop, and the copy action is set before the handler runs,
    // which may open a message box.
    if (AcceptCopy(event, OnDragOver) && OnDragDrop)
        OnDragDrop(event->source());
}

// ---- TChainForm ----

TChainForm::TChainForm(QWidget* owner, EffectManager& manager, AudioEditor* sound)
    : TPresetForm(owner), effects(manager), document(sound)
{
    setWindowTitle(QStringLiteral("效果组合编辑器"));
    ButtonHelp->SetHelpKey("ToolEffectChainEditor.html");
    SetClientSize(560, 378);
    PresetGroup->setTitle(QStringLiteral(" 组合(&C) "));
    PresetGroup->move(8, 272);
    ButtonOk->move(316, 344);
    ButtonCancel->move(396, 344);
    ButtonHelp->move(476, 344);

    ListLabel = new QLabel(QStringLiteral("全部可用效果："), this);
    ListLabel->setGeometry(8, 6, 229, 16);
    EffectSelectFrame = new TEffectSelectFrame(this);
    EffectSelectFrame->move(8, 24);
    EffectSelectFrame->EffectList->setFocusPolicy(Qt::ClickFocus);
    ChainLabel = new QLabel(QStringLiteral("组合当前使用的效果："), this);
    ChainLabel->setGeometry(326, 6, 226, 16);
    ChainWindow = new TChainWindow(this);
    ChainWindow->setGeometry(326, 24, kLinkWidth + 26, 235);
    // Made without a parent because setWidget takes ownership. The scroll area does not resize its
    // content by default, so PlaceLinks has to keep the height right.
    linkBox = new QWidget();
    linkBox->resize(kLinkWidth, 0);
    ChainWindow->setWidget(linkBox);
    ChainWindow->OnDragOver = [this](QObject* source) { return ChainWindowDragOver(source); };
    ChainWindow->OnDragDrop = [this](QObject* source) { ChainWindowDragDrop(source); };

    AddEffect = MakeButton(this, "添加 >>", 243, 90, 77);
    RemoveEffect = MakeButton(this, "<< 删除末尾", 243, 122, 77);
    RemoveAll = MakeButton(this, "全部删除", 243, 154, 77);
    AddEffect->OnClick = [this] { AddEffectClick(); };
    RemoveEffect->OnClick = [this] { RemoveEffectClick(); };
    RemoveAll->OnClick = [this] { RemoveAllClick(); };
    ButtonOk->OnClick = [this] { ButtonOkClick(); };

    Preview = new TPreviewFrame(this);
    Preview->move(326, 288);
    Preview->PreviewPlay->SetTabStop(false);
    Preview->PreviewStop->SetTabStop(false);
    Preview->PreviewAction->OnExecute = [this](TAction*) { PreviewPlayClick(); };
    Preview->StopAction->OnExecute = [this](TAction*) { PreviewStopClick(); };
    ChainImage = ChainPicture();

    // Without a document there is no preview train, and adding, loading and saving then do
    // nothing.
    if (document) {
        preview = std::make_unique<TrainEffect>(document, nullptr);
        // The player hands a finished preview back instead of destroying it: the editor keeps its chain.
        preview->deleteOnRelease = 0;
    }

    QTreeWidget* tree = EffectSelectFrame->EffectList;
    // The tree must be filled before the loop below, which sets the drag flag on the nodes that
    // exist at that moment. Nodes that cannot be selected are not made draggable.
    EffectSelectFrame->Fill(effects, false, kNotInChains);
    // The effects are dragged with the view's own drag, which starts past the drag distance.
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if ((*it)->flags() & Qt::ItemIsSelectable)
            (*it)->setFlags((*it)->flags() | Qt::ItemIsDragEnabled);
    tree->setDragEnabled(true);
    tree->setDragDropMode(QAbstractItemView::DragOnly);
    tree->setDefaultDropAction(Qt::CopyAction);
    connect(tree, &QTreeWidget::itemSelectionChanged, this, [this] { EffectListChange(); });
    connect(tree, &QTreeWidget::itemDoubleClicked, this, [this] { EffectListDblClick(); });
    UpdateControls();
}

TChainForm::~TChainForm()
{
    // The player may still be reading the chain from its thread, so it has to let go before the
    // train is destroyed.
    if (preview && preview->InUse())
        PreviewStopClick();
    // The links only point at the effects; the chain releases them.
    preview.reset();
}

TrainEffect* TChainForm::GetTrain() const
{
    return Links().empty() ? nullptr : preview.get();
}

std::vector<TChainLink*> TChainForm::Links() const
{
    // Qt keeps children in the order they were added, so the list runs from the top link to the
    // bottom one and needs no separate bookkeeping. RemoveEffectClick relies on this to find the
    // last link.
    std::vector<TChainLink*> links;
    for (QObject* child : linkBox->children())
        if (auto* link = qobject_cast<TChainLink*>(child))
            links.push_back(link);
    return links;
}

void TChainForm::DoShow()
{
    TPresetForm::DoShow();
    Preview->setVisible(preview != nullptr);
    UpdateControls();
}

void TChainForm::UpdateControls()
{
    const bool links = !Links().empty();
    // With two links and one settings window open, settingsOpen is 1: both remove buttons, OK,
    // Cancel and the preset controls are disabled, while adding depends on the tree's selection
    // alone.
    const bool free = settingsOpen <= 0;
    AddEffect->setEnabled(EffectSelectFrame->HasSelection());
    RemoveEffect->setEnabled(links && free);
    RemoveAll->setEnabled(links && free);
    ButtonOk->setEnabled(free);
    ButtonCancel->setEnabled(free);
    PresetBox->setEnabled(free);
    AddPreset->SetEnabled(free && !PresetBox->currentText().isEmpty());
}

// ---- adding ----

bool TChainForm::ChainWindowDragOver(QObject* source) const
{
    // A drag from another application has a null source and is refused.
    return source && source == EffectSelectFrame->EffectList;
}

void TChainForm::ChainWindowDragDrop(QObject* source)
{
    // The add button and double click pass the tree as the source, so they go through the same
    // test as a real drop.
    if (!ChainWindowDragOver(source) || !EffectSelectFrame->HasSelection() || !preview)
        return;
    const std::string identity =
        MakePluginLocation(EffectSelectFrame->GetModuleName(), EffectSelectFrame->GetEffectName());
    // The chain changes: a preview playing it stops first, the player reads the chain from its own thread.
    Transport().ControlStopPlay();
    Sfx::Effect* effect = nullptr;
    // The call answers null on success and otherwise the reason as text. On failure no link is
    // made and modified keeps its value.
    if (const char* reason = AddEffectToTrain(effects, identity, *preview, effect, {}, nullptr)) {
        MessageDlg(EffectSelectFrame->GetEffectName() + ": " + reason, mtError, mbOK);
        return;
    }
    AddLink(effect);
    modified = true;
}

void TChainForm::EffectListDblClick()
{
    if (EffectSelectFrame->HasSelection())
        ChainWindowDragDrop(EffectSelectFrame->EffectList);
}

void TChainForm::EffectListChange()
{
    AddEffect->setEnabled(EffectSelectFrame->HasSelection());
}

void TChainForm::AddEffectClick()
{
    ChainWindowDragDrop(EffectSelectFrame->EffectList);
}

QPixmap TChainForm::MakeLinkGlyph(const QIcon& icon) const
{
    // The format has no alpha channel, so the glyph is filled with the button colour first to let
    // the picture's transparent parts blend into the button.
    QImage glyph(32, 32, QImage::Format_RGB16);
    glyph.fill(ToQColor(clBtnFace));
    QPainter painter(&glyph);
    painter.drawImage(0, 0, ChainImage);
    // Centres the icon in the ring: the ring spans 5 to 27 across and 3 to 25 down, the icon 8 to
    // 24 and 6 to 22, so both have their middle at (16, 14).
    painter.drawPixmap(8, 6, icon.pixmap(16, 16));
    painter.end();
    return QPixmap::fromImage(glyph);
}

void TChainForm::AddLink(Sfx::Effect* effect)
{
    const std::string moduleName = effect->moduleName ? effect->moduleName : "";
    const EffectModule* module = effects.Get(effects.FindModule(moduleName));
    if (!module)
        return; // it stays in the chain without a link
    std::string name;
    try {
        // The name is copied into a string inside the guard, so that reading the plug-in's text is
        // covered as well as the call.
        name = GuardedCall([effect] {
            const char* text = effect->GetName();
            return std::string(text ? text : "");
        });
    } catch (...) {
        name.clear(); // a plug-in that cannot name its effect gets a link without caption
    }
    QIcon icon = GetEffectIcon(*module, name.c_str());
    if (icon.isNull())
        icon = EffectSelectFrame->ImageList[1];

    // Counted before the link is created, since the new link would count itself. With two links
    // present the third goes to y = 2 * 38 = 76.
    const int index = static_cast<int>(Links().size());
    ChainWindow->verticalScrollBar()->setValue(0);
    auto* link = new TChainLink(linkBox, effect, moduleName);
    link->setIcon(QIcon(MakeLinkGlyph(icon)));
    link->setText(QString::fromStdString(name));
    link->move(0, index * kLinkHeight);
    link->setAcceptDrops(false); // drops reach the chain window
    connect(link, &QPushButton::clicked, this, [this, link] { RunCommand([this, link] { ChainButtonClick(link); }); });
    // The box has to grow before ensureWidgetVisible, or the new link would lie outside the area
    // that can be scrolled to.
    PlaceLinks();
    link->show();
    ChainWindow->ensureWidgetVisible(link);
    UpdateControls();
    link->setFocus();
}

void TChainForm::PlaceLinks()
{
    // Three links give a height of 114. The window is 235 high, so a seventh link (266) needs
    // scrolling.
    linkBox->resize(kLinkWidth, static_cast<int>(Links().size()) * kLinkHeight);
}

// ---- the links ----

void TChainForm::ChainButtonClick(TChainLink* link)
{
    // The pointer is set while the link's window is open, so a second click raises that window
    // instead of opening another on the same effect.
    if (link->Window) {
        link->Window->raise();
        link->Window->activateWindow();
        return;
    }
    // Counted before the call, which runs a loop of its own: other links can be clicked meanwhile,
    // and each of those calls adds one and takes it off again when it returns.
    ++settingsOpen;
    UpdateControls();
    QPointer<TChainLink> alive(link);
    const QString caption = link->text();
    const char* result = nullptr;
    try {
        LinkWindowAdopter adopter(this);
        // Without an owner the editor stays usable beside the window, and without a preview train
        // the window hides its play buttons. The function writes the window into the link while it
        // is open and null afterwards.
        result = ShowEffectSettings(link->Effect, nullptr, nullptr, &link->Window);
    } catch (...) {
        // The settings window has shown the plug-in's fault already; the effect may hold part of a change.
        if (alive)
            alive->Window = nullptr;
        result = nullptr;
    }
    // Null means OK. Any result except "no settings" marks the chain as modified, Cancel included,
    // because values may have been applied to the effect before the window was cancelled.
    if (result && std::string_view(result) == InterfaceText(Text::EffectHasNoSettings))
        MessageDlg(caption.toUtf8().toStdString() + ": " + result, mtInformation, mbOK);
    else
        modified = true;
    // A close asked for while the windows were open was refused: the editor stays.
    SetModalResult(mrNone);
    --settingsOpen;
    UpdateControls();
}

void TChainForm::RemoveEffectClick()
{
    const std::vector<TChainLink*> links = Links();
    if (links.empty() || settingsOpen > 0)
        return;
    // The order matters: the player stops, the effect leaves the train, it is released in a guard
    // because that runs plug-in code, and then the button pointing at it goes.
    Transport().ControlStopPlay();
    TChainLink* last = links.back();
    Sfx::Effect* const effect = last->Effect;
    preview->Remove(effect, false);
    ReleaseGuarded([effect] { effect->Release(); });
    delete last;
    PlaceLinks();
    // The count is from before the removal: from 2 links one remains and the chain counts as
    // changed, from 1 link it is now empty and there is nothing to save.
    modified = links.size() > 1;
    UpdateControls();
}

void TChainForm::RemoveAllClick()
{
    // The settings test repeats the one in RemoveEffectClick; without it the loop would never end,
    // as no link would be removed.
    while (!Links().empty() && settingsOpen <= 0)
        RemoveEffectClick();
}

// ---- presets ----

void TChainForm::ListPresets()
{
    std::vector<std::string> names;
    try {
        ListChains(names);
    } catch (...) {
        names.clear(); // a store that cannot be read lists nothing
    }
    for (const std::string& name : names)
        PresetBox->addItem(QString::fromStdString(name));
}

bool TChainForm::LoadPreset(const std::string& name)
{
    if (settingsOpen > 0 || !preview)
        return true;
    // The old chain goes before the new one is read, because Load appends. A failed load therefore
    // does not bring the previous links back.
    RemoveAllClick();
    ChainPreset chain(*preview, effects);
    if (!chain.Load(name)) {
        // False is answered just for a failure without a text; one with a text is shown here and
        // counts as handled.
        if (chain.ErrorText().empty())
            return false;
        MessageDlg(chain.ErrorText(), mtError, mbOK);
        return true;
    }
    // Effects start at position 1, the same start that SavePreset passes to Save. AddLink does not
    // touch modified, which is cleared after the links are made.
    for (int i = 1; i < preview->Count(); ++i)
        if (auto* effect = dynamic_cast<Sfx::Effect*>(preview->Item(i)))
            AddLink(effect);
    modified = false;
    return true;
}

bool TChainForm::SavePreset(const std::string& name)
{
    if (!preview || settingsOpen > 0)
        return false;
    const bool saved = ChainPreset(*preview, effects).Save(name, 1);
    // After a failed save the chain still counts as changed, so closing asks about it.
    if (saved)
        modified = false;
    return saved;
}

void TChainForm::DeletePreset(const std::string& name)
{
    try {
        DeleteChain(name);
    } catch (...) {
        // A store that cannot be written keeps the chain.
    }
}

// ---- preview and closing ----

void TChainForm::PreviewPlayClick()
{
    if (!preview)
        return;
    // Stopped before rewinding, as the player must not be reading the chain while its position is
    // reset.
    Transport().ControlStopPlay();
    if (preview->Position() != 0)
        preview->Rewind();
    Transport().ControlPlayTrain(preview.get());
}

void TChainForm::PreviewStopClick()
{
    Transport().ControlStopPlay();
}

void TChainForm::ButtonOkClick()
{
    // The main window applies this same train after OK, so the preview has to let go of it first.
    PreviewStopClick();
}

bool TChainForm::FormCloseQuery()
{
    // The windows of links run inside this editor's loop: it cannot go before them.
    if (settingsOpen > 0)
        return false;
    // An empty chain closes without a question, even when modified is set.
    if (modified && !Links().empty())
        return MessageDlg(InterfaceText(Text::DiscardChainQuestion), mtWarning, mbOK | mbCancel) == mrOk;
    return true;
}

bool TChainForm::CloseQuery()
{
    // The base class is asked only after the editor itself agrees to close.
    return FormCloseQuery() && TPresetForm::CloseQuery();
}

// ---- TAddChainForm ----

TAddChainForm::TAddChainForm(QWidget* owner) : TDog(owner)
{
    setWindowTitle(QStringLiteral("添加效果组合"));
    SetClientSize(236, 236);
    ListLabel = new QLabel(QStringLiteral("选择效果组合："), this);
    ListLabel->setGeometry(8, 8, 220, 16);
    List = new QListWidget(this);
    List->setGeometry(8, 26, 220, 166);
    ButtonOk->setGeometry(73, 203, 75, 25);
    ButtonCancel->setGeometry(153, 203, 75, 25);
    std::vector<std::string> names;
    try {
        ListChains(names);
    } catch (...) {
        names.clear();
    }
    for (const std::string& name : names)
        List->addItem(QString::fromStdString(name));
    // With the first entry selected, OK works without a click. An empty list leaves no current
    // item, and ChosenChain then answers an empty name.
    if (List->count() > 0)
        List->setCurrentRow(0);
}

std::string TAddChainForm::ChosenChain() const
{
    const QListWidgetItem* item = List->currentItem();
    // An item can stay current after it was deselected, so being current is not enough to count as
    // chosen.
    return item && item->isSelected() ? item->text().toUtf8().toStdString() : std::string();
}
