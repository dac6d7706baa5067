// Controls as wide as their texts. The forms are placed by hand for the font they were designed with; in a wider
// font a label, a caption or a number would be cut. When a window is shown, FitTexts makes every control of it at
// least as wide as the text it shows in its own font (the designed width is the minimum): a control that needs more
// grows to the right, and with it the controls of its column that had its width; what stands to its right on the
// same rows moves along (a column as one); what encloses it grows with it; each container, up to the window, grows
// to hold what it holds with the right margin it had. A container's own resize handling (controls kept at its right
// edge, a fader that stretches) still has its say: a control ends where the fit or the handler puts it, whichever is
// further right. Controls placed by a layout are left to it: the layout is given their minimum widths instead.
//
// Main thread only.
#pragma once

#include <QString>

class QWidget;

// A control whose text follows a value (a number field) names the widest text it may show, so that it is made wide
// enough for every value it takes, not only for the one it shows when its window opens.
class WidestTextSource {
public:
    virtual ~WidestTextSource() = default;
    virtual QString WidestText() const = 0;
};

// Fits the controls of a window; nothing for a widget that is not a window. Changes nothing when everything fits.
void FitTexts(QWidget* window);

// Qt's file dialogs size their date column for a short date with a two-digit year; the dates of the locale in use
// may be wider (a four-digit year), and their times would be cut. Once installed (the shell does so at start-up),
// every file dialog that shows widens that column to the widest date-time the locale writes, never narrowing it.
// Installing twice installs once.
void FitFileDialogDates();

// The width a control needs for its text in its own font, frame, margins and indicator included; 0 when it has no
// text to fit: an empty caption, a picture, a word-wrapped label, a free-text field, a list.
int TextFitWidth(QWidget* control);
