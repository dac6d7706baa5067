// The effect chain editor and the chain chooser of batch processing. The editor builds a chain of effects over the
// selection of a sound: effects come from the effect tree (drag, double click or the add button), each shows as a
// link button that opens the effect's settings window, the chain plays as a preview and is saved, loaded and
// deleted as a preset (the stored chains, ChainPreset.h). The main window applies the chain (GetTrain) on OK.
//
// Main thread only. Settings windows opened from links run loops of their own and have no owner, so several can be
// open at once; the editor counts them and refuses OK, Cancel, closing, saving, loading and removing links until all
// are closed (a removed link's effect would go while its window still shows it).
#pragma once

#include "components/FormPreset.h"

#include <QImage>
#include <QPushButton>
#include <QScrollArea>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class AudioEditor;
class EffectManager;
class QLabel;
class QListWidget;
class TEffectSelectFrame;
class TEffectWrapper;
class TPreviewFrame;
class TrainEffect;
namespace Sfx {
class Effect;
}

// One effect of the chain, as a button with the effect's icon and name.
class TChainLink : public QPushButton {
    Q_OBJECT
public:
    TChainLink(QWidget* parent, Sfx::Effect* effect, std::string moduleName);

    std::string ModuleName;
    Sfx::Effect* Effect;              // not owned: the chain owns it
    TEffectWrapper* Window = nullptr; // the settings window open for it, or null
};

// The scroll box of the links; what may be dropped on it, and what a drop does, the editor decides.
class TChainWindow : public QScrollArea {
    Q_OBJECT
public:
    explicit TChainWindow(QWidget* parent);

    std::function<bool(QObject* source)> OnDragOver;
    std::function<void(QObject* source)> OnDragDrop;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

class TChainForm : public TPresetForm {
    Q_OBJECT
public:
    // Edits a chain over the document's selection, with the effects of the manager (both not owned).
    TChainForm(QWidget* owner, EffectManager& effects, AudioEditor* document);
    ~TChainForm() override;

    QLabel* ListLabel = nullptr;
    TEffectSelectFrame* EffectSelectFrame = nullptr;
    QLabel* ChainLabel = nullptr;
    TChainWindow* ChainWindow = nullptr;
    TButton* AddEffect = nullptr;
    TButton* RemoveEffect = nullptr;
    TButton* RemoveAll = nullptr;
    TPreviewFrame* Preview = nullptr;
    QImage ChainImage; // the picture behind every link's icon

    // The chain to apply, rewound by the caller: the preview chain while it holds a link, else null. The editor
    // keeps it.
    TrainEffect* GetTrain() const;
    std::vector<TChainLink*> Links() const;
    bool Modified() const { return modified; }
    // The settings windows open from links.
    int OpenSettings() const { return settingsOpen; }

    void ListPresets() override;
    // Replaces the chain with the stored one. A chain that cannot be loaded is reported here (and true answered).
    bool LoadPreset(const std::string& name) override;
    bool SavePreset(const std::string& name) override;
    void DeletePreset(const std::string& name) override;

    // Only the effect tree may be dropped; a drop adds its selected effect.
    bool ChainWindowDragOver(QObject* source) const;
    void ChainWindowDragDrop(QObject* source);
    void EffectListDblClick();
    void EffectListChange();
    void AddEffectClick();
    // Opens the settings window of the link's effect, or brings forward the one already open.
    void ChainButtonClick(TChainLink* link);
    void RemoveEffectClick();
    void RemoveAllClick();
    void ButtonOkClick();
    void PreviewPlayClick();
    void PreviewStopClick();
    // A chain that was changed and not saved is dropped only when the user agrees.
    bool FormCloseQuery();
    bool CloseQuery() override;
    void DoShow() override;

private:
    void AddLink(Sfx::Effect* effect);
    QPixmap MakeLinkGlyph(const QIcon& icon) const;
    // Enables what the number of links and of open settings windows allow.
    void UpdateControls();
    void PlaceLinks();

    EffectManager& effects;
    AudioEditor* document;
    std::unique_ptr<TrainEffect> preview;
    QWidget* linkBox = nullptr; // the scroll box's content
    int settingsOpen = 0;
    bool modified = false;
};

// Chooses a stored chain for a batch step: the list of chains with the first one selected; the caller reads the
// chosen entry on OK.
class TAddChainForm : public TDog {
    Q_OBJECT
public:
    explicit TAddChainForm(QWidget* owner = nullptr);

    QLabel* ListLabel = nullptr;
    QListWidget* List = nullptr;

    // The selected chain's name; empty without one.
    std::string ChosenChain() const;
};
