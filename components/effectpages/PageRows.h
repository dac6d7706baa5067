// Rows of the effects' settings pages. TBoxRow is the row the component kit has no frame for: a prompt, a fader
// with its ruler under it, and a number box (a field with a list of common values) that the fader mirrors; the
// number rows without a list are the kit's TNumFrame. VolumeRow sets up the kit's volume frame for a page's range.
#pragma once

#include <QRect>
#include <initializer_list>

class QLabel;
class QWidget;
class TDogAxis;
class TFader;
class TNumBox;
class TVolumeFrame;

struct TBoxRow {
    QLabel* Prompt;
    TFader* Fader;
    TDogAxis* Axis;
    TNumBox* Box;

    // The prompt takes promptWidth pixels at the left of where, the box boxWidth at the right, the fader and its
    // ruler the rest. The box quotes the prompt up to its "(" in its messages.
    static TBoxRow Make(QWidget* parent, const char* prompt, const QRect& where, int promptWidth, int boxWidth);
    // The range of box, fader and ruler, the box's decimals and its list.
    void SetRange(double min, double max, int decimals, std::initializer_list<const char*> items);
    void SetSteps(double line, double page);
    void SetEnabled(bool enabled);
};

// A volume frame at (x, y) over minDb..maxDb; a label replaces the frame's own prompt, and a list (when not
// empty) its common levels.
TVolumeFrame* VolumeRow(QWidget* parent, int x, int y, double minDb, double maxDb, const char* label,
                        std::initializer_list<const char*> items);
