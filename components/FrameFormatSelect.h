// The choice of a save type and one of its attributes from the program's Save As type list, for the dialogs that
// save files without the Save As dialog (batch processing, saving CD tracks, merging and splitting, options). The
// choice is kept as two text values of a key the calling dialog opens. Main thread only.
#pragma once

#include <QWidget>

#include <functional>
#include <string>

class QComboBox;
class QLabel;
class SXRegistry;
class SaveFormatList;
struct PlainChoice;
class TLink;

namespace Sap {
class Format;
}

class TFormatSelectFrame : public QWidget {
    Q_OBJECT
public:
    // Lists the types of the program's Save As type list (built on first use) and selects the first. Its
    // attributes wait until the frame is shown or read through it (GetFormat, GetAttributeText, SaveSettings, the
    // label), so that a dialog whose stored choice is another type never lists the first type's formats.
    explicit TFormatSelectFrame(QWidget* owner = nullptr);

    QLabel* SaveTypeLabel;
    QComboBox* SaveType;
    QComboBox* Attributes;
    TLink* AttributesLabel;
    std::function<void()> OnChange;
    // Cleared by a dialog whose sounds are mono: a type's mono default is then chosen.
    bool Stereo = true;

    // Lists the chosen type's attributes with its default chosen; the label is a link to the type's settings
    // exactly when the type has them.
    void SaveTypeChange();
    void SaveAttributesChange();
    void AttributesLabelClick();
    // Chooses the type of that text (the first when none has it) and, when it has one, the attribute of that text;
    // nothing for an empty type text.
    void SelectFormat(const QString& typeText, const QString& attributeText);
    void SetAllEnabled(bool enabled);
    void LoadSettings(const SXRegistry& key);
    // Takes the stored choice as LoadSettings does, but quietly (no OnChange) and, while the frame is not shown,
    // without listing the chosen type's attributes: the readers below answer from the formats that need no codec
    // library where the choice lies among them, and the list is filled (with the same choice) when the frame is
    // shown, the label is clicked or a reader needs the whole list. A dialog that loads a choice it may never show
    // thus loads no codec library for it.
    void LoadSettingsUnlisted(const SXRegistry& key);
    void SaveSettings(SXRegistry& key) const;
    // The chosen format, owned by the list; null unless a type and an attribute are chosen.
    Sap::Format* GetFormat() const;
    // The chosen type's default extension; empty when no type is chosen.
    std::string GetTypeText() const;
    // The chosen attribute's text; empty when none is chosen.
    std::string GetAttributeText() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Attributes gets the chosen type's entries with its default chosen; the label links to the type's settings
    // exactly when it has them. Changes no choice the frame reports, so the const readers may call it.
    void ListAttributes() const;
    void EnsureAttributes() const;

    // The choice LoadSettingsUnlisted took, answered without the list; false when the list is needed.
    bool UnlistedChoice(PlainChoice& choice) const;
    void ListUnlisted() const;

    SaveFormatList* list;
    // The constructor's type has its attributes not yet in the box.
    mutable bool attributesPending = false;
    // A choice taken by LoadSettingsUnlisted whose attributes are not yet in the box: the attribute text to choose
    // (without one, the type's default).
    mutable bool unlisted = false;
    bool unlistedByText = false;
    std::string unlistedText;
};

// The settings dialog of a save type's attribute for any dialog with a type and an attributes box: only for a type
// with settings. Confirmed, the box lists the type's attributes anew (with presets saved meanwhile) and shows its
// custom entry; otherwise `refresh` refills the box and the attribute shown before is chosen again when present.
void EditSaveAttributes(QWidget* owner, SaveFormatList& list, int type, QComboBox* attributes,
                        const std::function<void()>& refresh);
