// The dialog bases with presets: TPresetForm adds a preset box with buttons to add and remove named presets and
// leaves their storage to four virtual operations; TPageForm hosts the settings page of a plug-in object (an
// effect, a file type or a visual) in its page panel, with an Apply button, the page's help, and presets stored
// as binary values of the object's preset key through the settings streams.
//
// Keyboard navigation into and out of a hosted page is Qt's focus chain: the page's form is a child of the page
// panel, and its controls stand in the chain between Help and the preset box, so Tab from the page's last control
// reaches the presets (OK when they are hidden) and Shift+Tab from its first reaches Help. The page's controls come
// first in the window's chain: the dialog starts in the page's first text field, and in the preset name only when
// the page has none. Main thread only.
#pragma once

#include "components/HDog.h"
#include "sdk/Sbase.h"

#include <QString>
#include <string>

class QComboBox;
class QGroupBox;
class TAction;
class TBitton;

class TPresetForm : public THDog {
    Q_OBJECT
public:
    explicit TPresetForm(QWidget* owner = nullptr);

    QGroupBox* PresetGroup = nullptr;
    QComboBox* PresetBox = nullptr;
    TBitton* AddPreset = nullptr;
    TBitton* RemovePreset = nullptr;

    // The preset group and the controls anchored like it follow the size.
    void SetClientSize(int width, int height) override;

    // The storage of the presets. The base keeps none.
    virtual void ListPresets() {}
    virtual bool LoadPreset(const std::string& name) { return true; }
    virtual bool SavePreset(const std::string& name) { return true; }
    virtual void DeletePreset(const std::string& name) {}

    void DoShow() override;
    // The user picked or typed a name: a picked preset is loaded (a failure is reported with its name).
    void PresetBoxChange();
    // Stores the current settings under the typed name, asking before replacing a stored one. A name that is no
    // key name (IsKeyName) is refused with a message, whatever the kind of preset.
    void AddPresetClick();
    // Deletes the preset of the typed name after asking.
    void RemovePresetClick();

protected:
    void resizeEvent(QResizeEvent* event) override;
    // Moves the controls anchored to the right and bottom edges by the change of size.
    virtual void FollowAnchors(QSize delta);

private:
    // The index of the box's text among its items, -1 when none.
    int TextIndex() const;
    void UpdateButtons();
    void Follow();

    QSize anchored;
    bool picking = false;
};

class TPageForm : public TPresetForm {
    Q_OBJECT
public:
    // Hosts the page of the object (the page is owned and released with the form; the object is not). The key text
    // is the preset base ("Effect\", "File\", "Visual\", or a "\" and a key of its own).
    TPageForm(QWidget* owner, Sbase::Page* page, Sbase::PluginObject* object, std::string keyText);
    ~TPageForm() override;

    TButton* ButtonApply = nullptr;
    TAction* ApplyAction = nullptr;
    QWidget* PagePanel = nullptr;

    void ListPresets() override;
    bool LoadPreset(const std::string& name) override;
    bool SavePreset(const std::string& name) override;
    void DeletePreset(const std::string& name) override;
    // Stores the page's settings as the default preset.
    bool SaveDefaultPreset();

    // Whether Apply is offered: its button is visible and the page says it can apply.
    virtual bool CanApply();
    void ApplyActionExecute();
    // OK applies the page; a page that refuses keeps the dialog open.
    void ButtonOkClick();
    void ButtonHelpClick();

    void DoShow() override;
    // The page's idle work, with the dialog's own update.
    void InitiateAction();

    Sbase::Page* Page() const { return page; }
    Sbase::PluginObject* Object() const { return object; }
    const std::string& KeyText() const { return keyText; }
    // The page forms that exist now.
    static int Count();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void FollowAnchors(QSize delta) override;

private:
    // Places the page in the page panel and grows the dialog by its size (first show).
    void CreatePage();
    // Puts the page's controls into the dialog's focus chain after Help and before the presets.
    void ChainPage(QWidget* window);
    // The preset key of the object: the section and the subkey (the display name).
    std::string PresetSection() const;

    Sbase::Page* page;
    Sbase::PluginObject* object;
    std::string keyText;
    int baseClientHeight = 0;
    bool shown = false;
};

// The help of plug-in pages through the program's help: documents open with the desktop's opener, topics through
// the installed help handler.
void ShowPageHelp(const char* topic, const std::string& folder);
