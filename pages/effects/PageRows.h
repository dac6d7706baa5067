// The rows the effect pages build their forms from, so that every page lays out and names its controls the same
// way: a captioned number row (prompt, fader, ruler and field), a number box row with a list of common values
// (TBoxRow: prompt, fader with its ruler under it, and a box the fader mirrors), a time row, a volume row over a
// range of levels, a framed group, and the overlap list of the pages of the frequency-domain effects. Main thread
// only.
#pragma once

#include <QRect>
#include <QString>

#include <functional>
#include <initializer_list>

class QComboBox;
class QGroupBox;
class QLabel;
class QWidget;
class TDogAxis;
class TFormEffectShape;
class TFader;
class TNumBox;
class TTimeEdit;
class TNumFrame;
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

// A group box with the caption at (x, y) of the parent, w x h pixels.
QGroupBox* PageGroup(QWidget* parent, const char* caption, int x, int y, int w, int h);

// A number row at (x, y), w pixels wide (the field takes fieldWidth of them): the caption's text before its first
// "(" (or before its closing colon) is the label the field quotes in its messages. The field keeps its value within
// min..max with that many decimals; change (when given) follows every change of the field or the fader.
TNumFrame* NumberRow(QWidget* parent, const char* caption, int x, int y, int w, double min, double max, int decimals,
                     double value, std::function<void()> change, int fieldWidth = 60);

// A time row: prompt, fader with its ruler under it, and a time field the fader mirrors, over start..end seconds
// (a range of no length is widened to a millisecond so the fader stays usable), showing that many decimals of the
// seconds.
struct TimeRow {
    QLabel* prompt;
    TFader* fader;
    TDogAxis* axis;
    TTimeEdit* field;
};
TimeRow MakeTimeRow(QWidget* parent, const char* caption, const char* label, int x, int y, int w, double start,
                    double end, int decimals);
// Steps a time row by one transform frame of 2^exponent samples at `rate` (44100 when unknown) a page, a tenth of
// one a line.
void SetFrameSteps(TimeRow& row, int exponent, int rate);

// A volume row's range in decibels (box, fader and ruler), its preset levels (none keeps the row's own), the prompt
// and the label the box quotes in its messages.
void SetVolumeRange(TVolumeFrame* frame, double min, double max, std::initializer_list<const char*> presets,
                    const char* prompt, const char* label);

// The overlap percentages the frequency-domain pages offer, in list order.
constexpr int kOverlapPercents[4] = {75, 88, 90, 95};
// A drop-down list of them.
QComboBox* OverlapList(QWidget* parent, int x, int y);
// The list's percentage, as the text of its current item reads.
int OverlapPercent(const QComboBox* list);
// Selects the item whose text is the percentage; false (nothing changed) when none is.
bool SelectOverlapPercent(QComboBox* list, int percent);
// The item that stands for a stored overlap factor (frames over each sample): 95 % from 20 on, 90 % from 10, 88 %
// from 8, 75 % below.
int OverlapItemOfFactor(int factor);

// Shortens a curve page's box by pixels and lifts its point row as much, leaving room at the bottom for the
// derived page's own controls.
void LeaveRoomUnderShape(TFormEffectShape& form, int pixels);
