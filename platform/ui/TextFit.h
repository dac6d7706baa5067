// Controls as wide as their texts. The forms are placed by hand for the font they were designed with; in a wider
// font a label, a caption or a number would be cut. When a window is shown, FitTexts makes every control of it at
// least as wide as the text it shows in its own font (the designed width is the minimum): a control that needs more
// grows to the right, and with it the controls of its column that had its width; what stands to its right on the
// same rows moves along (a column as one); what encloses it grows with it; each container, up to the window, grows
// to hold what it holds with the right margin it had. A container's own resize handling (controls kept at its right
// edge, a fader that stretches) still has its say: a control ends where the fit or the handler puts it, whichever is
// further right. Controls placed by a layout are left to it: the layout is given their minimum widths instead.
//
// Then the same down the window for heights: a check box or a radio button is as high as its indicator and a line of
// its text, and a container placed by hand whose layout squeezes such a control (a group box lower than its rows)
// grows to the least height its layout needs; what stands below moves down, controls side by side grow together,
// and the window grows to keep its bottom margin. A drop-down list to choose from is as wide as its widest item.
//
// Main thread only.
#pragma once

#include <QRect>
#include <QString>
#include <vector>

class QWidget;

// A control whose text follows a value (a number field) names the widest text it may show, so that it is made wide
// enough for every value it takes, not only for the one it shows when its window opens.
class WidestTextSource {
public:
    virtual ~WidestTextSource() = default;
    virtual QString WidestText() const = 0;
};

// A control that draws texts itself (a curve's axis labels, a ruler's) tells which it drew at its last paint and
// where, in its own coordinates, with the part of it that each had to stay inside (where it clips them): a check can
// then see that each is whole without guessing from pixels.
struct DrawnText {
    QString text;
    QRect rect;
    QRect room;
};

class DrawnTextSource {
public:
    virtual ~DrawnTextSource() = default;
    virtual std::vector<DrawnText> DrawnTexts() const = 0;
};

// Fits the controls of a window; nothing for a widget that is not a window. Changes nothing when everything fits.
void FitTexts(QWidget* window);

// Qt's file dialogs size their columns for short English texts and their side bar for short names: the sizes and
// dates of the locale in use (a four-digit year, units in Chinese), the kinds of files a folder holds and the names of
// places may be wider, and would be cut. Once installed (the shell does so at start-up), every file dialog that shows
// widens its size and date columns to the widest the locale writes, its kind column to the widest kind the folder
// holds (again whenever the list changes) and its side bar to its widest name, never narrowing any. It grows for its
// list to show every column whole beside the folder's names, as far as the screen allows: as it shows, before it is on
// the screen, and again when a folder it goes to needs more. Where the screen is too narrow, the names give way (cut
// with an ellipsis), never the size, kind and date columns. Installing twice installs once.
void FitFileDialogs();

// The width a control needs for its text in its own font, frame, margins and indicator included (a drop-down list
// to choose from: for its widest item); 0 when it has no text to fit: an empty caption, a picture, a word-wrapped
// label, a free-text field, a list view.
int TextFitWidth(QWidget* control);
