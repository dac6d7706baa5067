/*
 * Keeps a type box and an attribute box in step with the program's shared format list, and puts
 * off listing a type's attributes until something needs them. Two flags, of which at most one is
 * set, say why the attribute box is not yet filled; ListAttributes fills it and clears both. A
 * change of type runs through SaveTypeChange, which relists the attributes and then fires
 * OnChange. The readers first try to answer an unlisted choice directly, and only then fill the
 * box and read it.
 */
#include "components/FrameFormatSelect.h"

#include "components/Bitton.h"
#include "engine/SXRegistry.h"
#include "formats/SaveFormatList.h"

#include <QComboBox>
#include <QLabel>
#include <QSignalBlocker>

namespace {

QComboBox* FormatList(QWidget* parent, int y)
{
    auto* box = new QComboBox(parent);
    box->setGeometry(73, y, 276, 21);
    box->setMaxVisibleItems(15);
    return box;
}

// Signals stay blocked because clearing the box, and adding the first item to an empty one, both
// change the current index: connected handlers would otherwise run on a half-filled list. A box
// that got items is left on its first entry.
void Fill(QComboBox* box, const std::vector<std::string>& items)
{
    const QSignalBlocker quiet(box);
    box->clear();
    for (const std::string& item : items)
        box->addItem(QString::fromStdString(item));
}

} // namespace

TFormatSelectFrame::TFormatSelectFrame(QWidget* owner) : QWidget(owner), list(GetSaveFormatList())
{
    resize(352, 56);
    setFocusPolicy(Qt::NoFocus);
    SaveTypeLabel = new QLabel(QString::fromUtf8("另存类型："), this);
    SaveTypeLabel->setGeometry(4, 7, 67, 17);
    SaveTypeLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    SaveType = FormatList(this, 4);
    Attributes = FormatList(this, 32);
    AttributesLabel = new TLink(this);
    AttributesLabel->setGeometry(4, 35, 64, 17);
    AttributesLabel->SetAlignment(taRightJustify);
    AttributesLabel->SetLinkText(QString::fromUtf8("音质："));
    AttributesLabel->OnClick = [this] { AttributesLabelClick(); };
    SaveTypeLabel->setBuddy(SaveType);

    if (list)
        Fill(SaveType, list->GetTypeNames());
    // The type is chosen before the signals are connected, so construction neither lists
    // attributes nor calls back.
    SaveType->setCurrentIndex(SaveType->count() > 0 ? 0 : -1);
    connect(SaveType, &QComboBox::currentIndexChanged, this, [this] { SaveTypeChange(); });
    connect(Attributes, &QComboBox::currentIndexChanged, this, [this] { SaveAttributesChange(); });
    // No handler is set yet, so the type change has nothing to tell but the attributes, which wait.
    attributesPending = true;
}

void TFormatSelectFrame::SaveTypeChange()
{
    ListAttributes();
    if (OnChange)
        OnChange();
}

// Const because it changes only the child widgets and the mutable flags. The flags are cleared
// before anything else, so a frame without a list does not stay pending.
void TFormatSelectFrame::ListAttributes() const
{
    attributesPending = false;
    unlisted = false;
    if (!list)
        return;
    const int type = SaveType->currentIndex();
    Fill(Attributes, list->GetAttributes(type));
    const int chosen = Stereo ? list->GetStereoDefault(type) : list->GetMonoDefault(type);
    const QSignalBlocker quiet(Attributes);
    // A negative default falls back to the first entry: default -1 with five entries chooses 0,
    // with no entries -1.
    Attributes->setCurrentIndex(chosen >= 0 ? chosen : (Attributes->count() > 0 ? 0 : -1));
    AttributesLabel->SetLinked(list->HasPresets(type));
}

void TFormatSelectFrame::EnsureAttributes() const
{
    // The pending case needs just the type's default, while an unlisted choice may also carry an
    // attribute text to look up.
    if (attributesPending)
        ListAttributes();
    else if (unlisted)
        ListUnlisted();
}

void TFormatSelectFrame::ListUnlisted() const
{
    // The same choice the readers answered, or LoadSettings would have made: nothing changes to report.
    const bool byText = unlistedByText;
    const QString text = QString::fromStdString(unlistedText);
    ListAttributes();
    if (!byText)
        return;
    // A stored text that the type no longer lists gives -1, and the default chosen by
    // ListAttributes stays.
    const int attribute = Attributes->findText(text);
    if (attribute >= 0) {
        const QSignalBlocker quiet(Attributes);
        Attributes->setCurrentIndex(attribute);
    }
}

// A null text pointer asks for the type's default. False sends the caller on to EnsureAttributes
// and the boxes.
bool TFormatSelectFrame::UnlistedChoice(PlainChoice& choice) const
{
    return unlisted && list &&
           list->FindPlainChoice(SaveType->currentIndex(), unlistedByText ? &unlistedText : nullptr, Stereo, choice);
}

void TFormatSelectFrame::showEvent(QShowEvent* event)
{
    EnsureAttributes();
    QWidget::showEvent(event);
}

void TFormatSelectFrame::SaveAttributesChange()
{
    if (OnChange)
        OnChange();
}

void TFormatSelectFrame::AttributesLabelClick()
{
    // The box must be filled first, since the dialog is opened with its current index and its text
    // is put back on cancel.
    EnsureAttributes();
    if (list)
        EditSaveAttributes(this, *list, SaveType->currentIndex(), Attributes, [this] { SaveTypeChange(); });
}

void TFormatSelectFrame::SelectFormat(const QString& typeText, const QString& attributeText)
{
    if (typeText.isEmpty())
        return;
    const int type = SaveType->findText(typeText);
    {
        // SaveTypeChange is called by hand below, so the signal is blocked: the attributes are
        // listed exactly once, even when the type index stays the same and Qt would send nothing.
        const QSignalBlocker quiet(SaveType);
        SaveType->setCurrentIndex(type >= 0 ? type : (SaveType->count() > 0 ? 0 : -1));
    }
    SaveTypeChange();
    const int attribute = Attributes->findText(attributeText);
    // Not blocked, so an attribute other than the default fires OnChange a second time, after the
    // one from SaveTypeChange.
    if (attribute >= 0)
        Attributes->setCurrentIndex(attribute);
}

void TFormatSelectFrame::SetAllEnabled(bool enabled)
{
    if (isEnabled() == enabled)
        return;
    setEnabled(enabled);
    for (QWidget* control : {static_cast<QWidget*>(SaveTypeLabel), static_cast<QWidget*>(SaveType),
                             static_cast<QWidget*>(Attributes), static_cast<QWidget*>(AttributesLabel)})
        control->setEnabled(enabled);
}

// A missing type reads as empty text, for which SelectFormat leaves the present choice alone.
void TFormatSelectFrame::LoadSettings(const SXRegistry& key)
{
    SelectFormat(QString::fromStdString(key.ReadString("SaveType", "")),
                 QString::fromStdString(key.ReadString("Attributes", "")));
}

void TFormatSelectFrame::LoadSettingsUnlisted(const SXRegistry& key)
{
    // A visible frame gets no further showEvent to fill the box, so it loads the full way at once.
    if (isVisible()) {
        LoadSettings(key);
        return;
    }
    const QString typeText = QString::fromStdString(key.ReadString("SaveType", ""));
    const std::string attributeText = key.ReadString("Attributes", "");
    if (typeText.isEmpty()) {
        // No choice stored: the constructor's type, not yet listed, stays so.
        if (attributesPending) {
            attributesPending = false;
            unlisted = true;
            unlistedByText = false;
        }
        return;
    }
    const int type = SaveType->findText(typeText);
    {
        // Unblocked, the index change would run SaveTypeChange, which lists the attributes and
        // fires OnChange, the two things to be avoided here.
        const QSignalBlocker quiet(SaveType);
        SaveType->setCurrentIndex(type >= 0 ? type : (SaveType->count() > 0 ? 0 : -1));
    }
    // From here until ListAttributes runs, the attribute box may still hold the entries of the
    // type chosen before; read the choice through the getters, not from the box.
    attributesPending = false;
    unlisted = true;
    unlistedByText = true;
    unlistedText = attributeText;
}

void TFormatSelectFrame::SaveSettings(SXRegistry& key) const
{
    key.WriteString("SaveType", SaveType->currentText().toStdString());
    // Goes through the getter so that saving a choice that was loaded but never shown need not
    // fill the list.
    key.WriteString("Attributes", GetAttributeText());
}

Sap::Format* TFormatSelectFrame::GetFormat() const
{
    if (PlainChoice choice; UnlistedChoice(choice))
        return choice.format;
    EnsureAttributes();
    const int type = SaveType->currentIndex();
    const int attribute = Attributes->currentIndex();
    if (!list || type < 0 || attribute < 0)
        return nullptr;
    return list->GetFormat(type, attribute);
}

// Depends on the type alone, so it never causes the attributes to be listed.
std::string TFormatSelectFrame::GetTypeText() const
{
    const int type = SaveType->currentIndex();
    return list && type >= 0 ? list->GetExtension(type) : std::string();
}

std::string TFormatSelectFrame::GetAttributeText() const
{
    if (PlainChoice choice; UnlistedChoice(choice))
        return choice.text;
    EnsureAttributes();
    return Attributes->currentText().toStdString();
}

// The attribute is remembered by text, not by index, because refilling the box can shift the
// entries.
void EditSaveAttributes(QWidget* owner, SaveFormatList& list, int type, QComboBox* attributes,
                        const std::function<void()>& refresh)
{
    if (type < 0 || !list.HasPresets(type))
        return;
    const QString previous = attributes->currentText();
    if (list.EditAttributes(owner ? owner->window() : nullptr, type, attributes->currentIndex())) {
        Fill(attributes, list.GetAttributes(type));
        // Fill was quiet and left the box on its first entry; this step is not, so moving on to
        // the custom entry reaches the box's handlers.
        attributes->setCurrentIndex(list.GetCustomIndex(type));
        return;
    }
    if (refresh)
        refresh();
    // When the earlier text is gone, whatever refresh chose remains.
    const int kept = attributes->findText(previous);
    if (kept >= 0)
        attributes->setCurrentIndex(kept);
}
