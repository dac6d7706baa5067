// Number and time fields of the dialogs: an edit box and a combo box holding a number, and their time
// variants. A field keeps its value within Min..Max, shows it with a fixed number of decimals, may be
// bound to a program variable that receives the value when its dialog is confirmed, may drive a fader
// that mirrors it, and validates itself with exact messages when its dialog closes.
#pragma once

#include "platform/ui/Form.h"
#include "platform/ui/TextFit.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <string>

enum TimeTextType { tttAuto = 0, tttFull = 1, tttMinutes = 2, tttSeconds = 3, tttAutoTrim = 4 };

// The messages of the fields; entry 0 is the "off" text of the volume frame.
constexpr int kFieldMessageCount = 15;
extern const char* const FieldMessages[kFieldMessageCount];

// A number as the C library reads it in the C locale (leading blanks, sign, fraction, exponent); true
// only when the whole text is the number (trailing blanks make it invalid). out is written only then.
bool ParseNumberText(const std::string& text, double& out);

// A time text: [[hours:]minutes:]seconds[.fraction] or seconds with a frame fraction ".n/d". Answers 0
// with out set in seconds, or the FieldMessages entry that describes the fault (out untouched). With
// spaceTerminator only the text before the first blank counts.
int ParseTimeText(const std::string& text, double& out, bool spaceTerminator);

// A text of seconds as a time field shows it.
std::string TimeFieldText(double seconds, int decimal, TimeTextType format);

// What number and time fields share, whatever control they live in. A field is made wide enough for the texts of
// both ends of its range.
class NumField : public WidestTextSource {
public:
    virtual ~NumField() = default;

    void Connect(double& variable);
    void Connect(int& variable);

    // Stores v clamped to Min..Max, shows it and moves a buddy fader (no OnChange).
    void SetValue(double v);
    // From the buddy fader or an up-down: stores v clamped, shows it and fires OnChange.
    void BuddyChange(double v);
    double Value() { return GetLimitedValue(); }
    double StoredValue() const { return value; }

    double Min() const { return min; }
    double Max() const { return max; }
    virtual void SetMin(double v);
    virtual void SetMax(double v);
    int Decimal() const { return decimal; }
    void SetDecimal(int d);
    const std::string& Label() const { return label; }
    void SetLabel(const std::string& text) { label = text; }
    QWidget* Buddy() const { return buddy; }
    void SetBuddy(QWidget* control) { buddy = control; }

    double PageChange = 10;
    double LineChange = 1;
    std::function<void()> OnChange;

    // Writes the stored value as the control's text, without a change notification.
    void ShowValue();
    // The text the field shows for v.
    virtual std::string ValueText(double v) const;
    // A warning box quoting the field's label before message.
    virtual void Error(const char* message);
    virtual bool ToNumber(double& out);
    virtual double GetLimitedValue();
    // The value of the current text: a text that reads as a number replaces the stored value (not
    // clamped); an empty or bad text leaves it.
    virtual double GetValue();
    virtual bool Validate(bool report);
    // Writes GetLimitedValue to the bound variable (an int gets it rounded half away from zero); nothing
    // when the field is disabled or hidden.
    virtual void Transfer();

    // The field's control.
    virtual QWidget* Control() = 0;
    virtual std::string Text() const = 0;

protected:
    virtual void SetTextShowing(const QString& text) = 0;
    // The control's own enabled and visible flags (as set on it, whatever its parents).
    bool Active();
    void TextChanged();
    void Report(const char* message);
    // The time fields' shared steps: parse the text into the stored value, and check it against the range.
    bool ParseTimeField(bool report, bool spaceTerminator);
    bool CheckTimeRange(bool report);

    double* boundDouble = nullptr;
    double value = 0;
    double min = 0;
    double max = 100;
    int decimal = 0;
    int* boundInt = nullptr;
    std::string label;
    QPointer<QWidget> buddy;
    bool showing = false;
};

class TNumEdit : public QLineEdit, public NumField {
    Q_OBJECT
public:
    explicit TNumEdit(QWidget* owner = nullptr);

    // A text ending in "%" is read as a percentage of gain and stored in decibels.
    bool Percent = false;
    bool ToNumber(double& out) override;

    QWidget* Control() override { return this; }
    std::string Text() const override { return text().toStdString(); }
    QString WidestText() const override;

protected:
    void SetTextShowing(const QString& text) override;
};

class TTimeEdit : public TNumEdit {
    Q_OBJECT
public:
    explicit TTimeEdit(QWidget* owner = nullptr);

    TimeTextType Format() const { return format; }
    void SetFormat(TimeTextType f);

    std::string ValueText(double v) const override;
    double GetValue() override;
    // Parses the text into the stored value; a bad text reports (when asked) and answers false.
    bool GetValue(bool report);
    bool Validate(bool report) override;

protected:
    virtual bool SpaceTerminated() const { return false; }
    TimeTextType format = tttAuto;
};

class TNumBox : public QComboBox, public NumField {
    Q_OBJECT
public:
    explicit TNumBox(QWidget* owner = nullptr);

    QWidget* Control() override { return this; }
    std::string Text() const override { return currentText().toStdString(); }
    // The widest of the range's ends, the text shown and the items offered, as far as the field's length goes.
    QString WidestText() const override;
    // A plain bound: the buddy is not told.
    void SetMax(double v) override { max = v; }
    void SetMin(double v) override { min = v; }
    // Drops the selection of the edit text (a combo box selects it all when shown).
    void Deselect();

protected:
    void SetTextShowing(const QString& text) override;
};

class TTimeBox : public TNumBox {
    Q_OBJECT
public:
    explicit TTimeBox(QWidget* owner = nullptr);

    TimeTextType Format() const { return format; }
    void SetFormat(TimeTextType f);
    // When set, only the text before the first blank is the time, so items may carry a comment.
    bool SpaceTerminator = false;

    std::string ValueText(double v) const override;
    double GetValue() override;
    bool GetValue(bool report);
    bool Validate(bool report) override;

private:
    TimeTextType format = tttAuto;
};

// The Min (Max) of a number field or a fader, else fallback.
double AssociateMin(QWidget* control, double fallback);
double AssociateMax(QWidget* control, double fallback);

// An up-down arrow pair stepping its associated field by the field's LineChange. The up and down arrow keys typed
// into an associated edit field step it the same way (a combo box keeps its arrow keys for its list).
class TBuddyUpDown : public QWidget {
    Q_OBJECT
public:
    explicit TBuddyUpDown(QWidget* owner = nullptr);

    QWidget* Associate() const { return associate; }
    void SetAssociate(QWidget* field);
    // One step up (or down) of the associated field.
    void Step(bool up);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> associate;
};
