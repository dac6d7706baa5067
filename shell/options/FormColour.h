// The colour options: the thirteen display colours edited on a working copy, a preview that draws every colour the
// way the wave boxes use it and picks the colour a click lands on, and named colour schemes kept below
// "Colour\Scheme" through the preset group of the dialog base.
//
// Main thread only.
#pragma once

#include "components/FormPreset.h"
#include "display/DisplayColours.h"
#include "platform/ui/CustomControl.h"

#include <QImage>

#include <functional>
#include <string>

class QColorDialog;
class QComboBox;
class QPushButton;

// The preview: selection band, grid, grid numbers, both channels' zigzags, the marker, play, record and cue lines
// and the divider between the channels, in the colours of a table the dialog owns.
class TColourPreview : public TCustomControl {
    Q_OBJECT
public:
    TColourPreview(QWidget* parent, const ColourTable& colours);

    // A left click, at the point of the control it landed on.
    std::function<void(int x, int y)> OnClick;

protected:
    void Paint() override;
    void MouseDown(TMouseButton button, TShiftState shift, int x, int y) override;

private:
    const ColourTable& colours_;
};

class TColourForm : public TPresetForm {
    Q_OBJECT
public:
    // colours: the working copy's start; schemeName: the scheme they came from (empty when edited by hand).
    TColourForm(QWidget* owner, const ColourTable& colours, const std::string& schemeName);

    TColourPreview* Preview;
    QComboBox* Item;
    QPushButton* Colour;
    QColorDialog* ColorDialog;

    const ColourTable& Colours() const { return colours_; }
    const std::string& SchemeName() const { return schemeName_; }
    int Clicks() const { return clicks_; }
    // The 14 x 14 picture of the chosen item's colour that the Colour button shows.
    const QImage& Swatch() const { return swatch_; }

    // Draws the swatch of the chosen item.
    void ItemChange();
    // Runs the colour dialog on the chosen item's colour; a colour chosen there makes the colours hand-edited.
    void ColourClick();
    // Chooses the item a click at (x, y) of the preview picks, and counts the click.
    void PreviewClick(int x, int y);

    void ListPresets() override;
    bool LoadPreset(const std::string& name) override;
    bool SavePreset(const std::string& name) override;
    void DeletePreset(const std::string& name) override;

private:
    ColourTable colours_;
    std::string schemeName_;
    int clicks_ = 0;
    QImage swatch_;
};

// The colour options command: on OK the display colours take the dialog's colours, the sound windows are redrawn
// (refreshSoundWindows with kind 0), and the colours and their scheme's name are written.
void OptionColourExecute(QWidget* owner, const std::function<void(int kind)>& refreshSoundWindows);
