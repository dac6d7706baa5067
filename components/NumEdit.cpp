/*
 * Reads, shows, checks and steps the numbers and times typed into dialog fields. NumField holds
 * the stored value, range and bound variable, while the edit and combo-box classes supply the text
 * and override the parsing. Typed text reaches the stored value through GetValue, which does not
 * clamp; SetValue, BuddyChange and GetLimitedValue apply the range. A closing dialog is served by
 * Validate, which corrects and reports, and by Transfer, which writes the bound variable. The
 * showing flag separates the program's own text writes from typing, so that only typing runs
 * TextChanged to its end.
 */
#include "components/NumEdit.h"

#include "components/EditableBox.h"
#include "components/Fader.h"
#include "engine/LevelConversion.h"
#include "engine/NumText.h"
#include "platform/system/AsciiCase.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Dialogs.h"

#include <QFontMetrics>
#include <QStringList>
#include <QKeyEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <initializer_list>

// The order is fixed by the callers: ParseTimeText answers 5 to 13 as indexes into this table, and
// the Validate and range checks use 1 to 4 and 14. Entries with conversions must go through
// Substitute first, since Report shows its message as it stands.
const char* const FieldMessages[kFieldMessageCount] = {
    "关",
    "不能为空。\n请输入一个数值。",
    "不在范围 %.*f 到 %.*f 之间。\n数值被重新调整。",
    "不在范围 %G 到 %G 之间。\n数值被重新调整。",
    "不是一个有效的数值。\n请输入一个数值。",
    "输入错误。\n请用冒号为分割号依次输入小时，分钟，秒。",
    "输入错误。\n小数点后面只能有三位数。",
    "输入错误。\n小数点应该出现在秒之后。",
    "输入错误。\n分母或分子必须是 XX/YY 格式。",
    "输入错误。\n在 XX/YY 格式中分子必须小于分母。",
    "输入错误。\n在冒号之间只能出现两个数字。指定毫秒时请在秒后面用一个符号“.”。",
    "输入错误。\n在给出的格式中“分钟”或“秒”的值不能大于59。",
    "输入错误。\n输入的冒号太多，在秒后面必须用一个符号“.”，而不是用一个符号“:”。",
    "输入错误。\n请以下列格式之一输入时间：\nHH:MM:SS.TTT, MMM:SS.TTT, SSSSS.TTT, 或 HH:MM:SS.XX/YY。",
    "不在范围 %s 到 %s 之间。\n数值被重新调整。",
};

namespace {

std::string Trim(const std::string& text)
{
    size_t first = 0, last = text.size();
    while (first < last && IsAsciiBlank(text[first]))
        ++first;
    while (last > first && IsAsciiBlank(text[last - 1]))
        --last;
    return text.substr(first, last - first);
}

// "%.*f" and "%G" of the C library, in the C locale whatever the user's locale.
std::string FormatFixed(double v, int decimals)
{
    // The largest double has 309 digits before the point, so a large value with many decimals can
    // overflow the buffer. The retry with no decimals always fits, which ends the recursion.
    char buffer[512];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed, decimals);
    if (ec != std::errc())
        return FormatFixed(v, 0);
    return std::string(buffer, end);
}

// Six significant digits with an upper-case exponent: 1234567 becomes "1.23457E+06".
std::string FormatGeneral(double v)
{
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::general, 6);
    return SxSys::ToUpperAscii(std::string(buffer, ec == std::errc() ? end : buffer));
}

// Puts the arguments in place of the conversions of a message pattern, in order.
std::string Substitute(const char* pattern, std::initializer_list<std::string> args)
{
    std::string out;
    auto arg = args.begin();
    for (const char* p = pattern; *p; ++p) {
        if (*p != '%') {
            out += *p;
            continue;
        }
        if (p[1] == '%') {
            out += '%';
            ++p;
            continue;
        }
        // Everything up to the conversion letter is skipped, so "%.*f" takes one argument and its
        // star takes none. Callers therefore pass numbers already formatted as text. A conversion
        // left without an argument disappears from the message.
        while (p[1] && !((p[1] >= 'a' && p[1] <= 'z') || (p[1] >= 'A' && p[1] <= 'Z')))
            ++p;
        if (p[1])
            ++p;
        if (arg != args.end())
            out += *arg++;
    }
    return out;
}

// The run of digits at text[at...] as a number (at most ten digits reach here).
long ReadInteger(const std::string& text, size_t at)
{
    long v = 0;
    while (at < text.size() && IsAsciiDigit(text[at]))
        v = v * 10 + (text[at++] - '0');
    return v;
}

int RoundToInt(double v)
{
    // Half away from zero; the value is clamped to the field's range, but an int cannot hold every double.
    double r = std::round(v);
    if (r >= double(INT_MAX))
        return INT_MAX;
    if (r <= double(INT_MIN))
        return INT_MIN;
    return int(r);
}

// The fader that mirrors a field.
bool IsBuddyFader(QWidget* control)
{
    return qobject_cast<TFader*>(control) != nullptr;
}

void MoveBuddyFader(QWidget* control, double v)
{
    if (auto* fader = qobject_cast<TFader*>(control))
        fader->MovePosition(v);
}

void SetBuddyFaderRange(QWidget* control, const double* min, const double* max)
{
    auto* fader = qobject_cast<TFader*>(control);
    if (!fader)
        return;
    if (min)
        fader->SetMin(*min);
    if (max)
        fader->SetMax(*max);
}

bool BuddyFaderRange(QWidget* control, double* min, double* max)
{
    auto* fader = qobject_cast<TFader*>(control);
    if (!fader)
        return false;
    if (min)
        *min = fader->GetMin();
    if (max)
        *max = fader->GetMax();
    return true;
}

} // namespace

bool ParseNumberText(const std::string& text, double& out)
{
    // strtod of the C locale: leading blanks, a sign, decimal or hexadecimal digits with a point, an exponent,
    // infinity; out of range it answers infinity or zero. The field's text is one number or nothing.
    const char* const first = text.c_str();
    char* end = nullptr;
    const double v = strtod_l(first, &end, CLocale());
    // The end is compared with the string's full size, so trailing blanks, a unit or an embedded
    // zero character make the text invalid.
    if (end == first || end != first + text.size())
        return false;
    if (std::isnan(v))
        return false; // no range check can hold a value that is not a number
    out = v;
    return true;
}

int ParseTimeText(const std::string& textIn, double& out, bool spaceTerminator)
{
    std::string text = Trim(textIn);
    if (spaceTerminator) {
        // The text is already trimmed, so the first blank found ends the time: "1:30 intro" is cut
        // to "1:30".
        size_t blank = 0;
        while (blank < text.size() && !IsAsciiBlank(text[blank]))
            ++blank;
        text.resize(blank);
    }
    // Fields: 0 denominator, 1 fraction numerator, 2 seconds, 3 minutes, 4 hours.
    long field[5] = {100000, 0, 0, 0, 0};
    // The scan runs from the right, because the seconds end is the fixed point and minutes and
    // hours are optional. f is the field being collected and d the digits seen since the last
    // separator. For "1:02.5" the point stores 50000 as the numerator, the colon stores 2 seconds,
    // and the rest becomes 1 minute: 60 + 2 + 50000/100000 = 62.5.
    int f = 0;
    int d = 0;
    bool fractionForm = false;
    for (size_t i = text.size(); i-- > 0;) {
        char c = text[i];
        if (IsAsciiDigit(c)) {
            if (++d > 10)
                return 5;
        } else if (c == '/') {
            if (f != 0)
                return 13;
            if (d == 0)
                return 8;
            field[0] = ReadInteger(text, i + 1);
            if (field[0] == 0)
                return 8; // a fraction of nothing
            fractionForm = true;
            f = 1;
            d = 0;
        } else if (c == '.') {
            // Reaching a point with f still 0 means no slash was seen, so the digits are plain
            // decimals over the default denominator 100000.
            if (f == 0)
                f = 1;
            if (f != 1)
                return 7;
            if (d == 0 && fractionForm)
                return 8;
            if (d > 5)
                return 6;
            if (d > 0) {
                field[1] = ReadInteger(text, i + 1);
                if (!fractionForm) {
                    // Pads the decimals to five places to match the denominator: "25" becomes
                    // 25000, that is 0.25.
                    for (int k = d; k < 5; ++k)
                        field[1] *= 10;
                } else if (field[1] >= field[0]) {
                    return 9;
                }
            }
            f = 2;
            d = 0;
        } else if (c == ':') {
            if (f == 0)
                f = 2;
            if (f == 1)
                return 7;
            if (d > 2)
                return 10;
            // Only a field with a colon on its left is held to two digits and 59. The leftmost
            // field is read after the loop without that limit, so "90:00" is valid and gives 5400
            // seconds.
            field[f] = ReadInteger(text, i + 1);
            if (field[f] > 59)
                return 11;
            if (++f == 5)
                return 12;
            d = 0;
        } else {
            return 13;
        }
    }
    // The digits left over belong to the leftmost field. Without a separator they are seconds, and
    // after a slash they are the numerator, so "12/25" gives 0.48. An empty text leaves the fields
    // at their defaults and answers 0 seconds without a fault.
    if (d > 0) {
        int at = f == 0 ? 2 : f;
        field[at] = ReadInteger(text, 0);
        if (at == 1 && field[1] >= field[0])
            return 9;
    }
    out = (double(field[4]) * 60 + double(field[3])) * 60 + double(field[2]) + double(field[1]) / double(field[0]);
    return 0;
}

std::string TimeFieldText(double seconds, int decimal, TimeTextType format)
{
    char buffer[kNumTextSize];
    return FormatTimeText(seconds, buffer, decimal, format);
}

// --- NumField ---

void NumField::Connect(double& variable)
{
    // The address is kept until Transfer, so the variable must live that long. SetValue clamps to
    // the range in force now: with the default maximum of 100, a variable holding 250 shows as
    // 100, so the range has to be set before connecting.
    boundDouble = &variable;
    SetValue(variable);
}

void NumField::Connect(int& variable)
{
    boundInt = &variable;
    SetValue(variable);
}

namespace {

double Clamp(double v, double low, double high)
{
    if (v > high)
        return high;
    if (v < low)
        return low;
    return v;
}

// The text that takes the most room in a font, of those a field holding at most length characters can show.
QString WidestOf(const QFontMetrics& metrics, const QStringList& texts, int length)
{
    QString widest;
    for (const QString& text : texts)
        if (metrics.horizontalAdvance(text.left(length)) > metrics.horizontalAdvance(widest))
            widest = text.left(length);
    return widest;
}

} // namespace

void NumField::SetValue(double v)
{
    value = Clamp(v, min, max);
    ShowValue();
    MoveBuddyFader(buddy, value);
}

void NumField::BuddyChange(double v)
{
    // ShowValue writes under the showing flag, which keeps TextChanged quiet; OnChange is
    // therefore called here, once per change.
    value = Clamp(v, min, max);
    ShowValue();
    if (OnChange)
        OnChange();
}

void NumField::SetMin(double v)
{
    // The stored value and the text are left alone; the new bound takes effect at the next
    // SetValue, BuddyChange or GetLimitedValue.
    min = v;
    SetBuddyFaderRange(buddy, &v, nullptr);
}

void NumField::SetMax(double v)
{
    max = v;
    SetBuddyFaderRange(buddy, nullptr, &v);
}

void NumField::SetDecimal(int d)
{
    // The text is rebuilt from the stored value, so typed text that has not been read through
    // GetValue yet is replaced.
    decimal = d;
    ShowValue();
}

void NumField::ShowValue()
{
    SetTextShowing(QString::fromStdString(ValueText(value)));
}

std::string NumField::ValueText(double v) const
{
    return decimal < 0 ? FormatGeneral(v) : FormatFixed(v, decimal);
}

void NumField::Error(const char* message)
{
    std::string text = "\"" + label + "\" " + message;
    MessageDlg(text, mtWarning, mbOK);
}

void NumField::Report(const char* message)
{
    Error(message);
    Control()->setFocus();
}

bool NumField::ToNumber(double& out)
{
    return ParseNumberText(Text(), out);
}

double NumField::GetLimitedValue()
{
    // GetValue is virtual, so time fields parse their own format here. It may store a value
    // outside the range: "150" with a maximum of 100 leaves 150 stored and answers 100.
    return Clamp(GetValue(), min, max);
}

double NumField::GetValue()
{
    if (!Text().empty()) {
        double v;
        if (ToNumber(v))
            value = v;
    }
    return value;
}

bool NumField::Active()
{
    // The flags set on the control itself, as the dialog set them: a field on a page that is not shown
    // still counts, a field hidden or disabled by the dialog does not.
    QWidget* w = Control();
    // Qt also marks a widget as hidden before it is first shown, so the hidden flag counts only
    // together with the one for an explicit show or hide.
    bool hidden = w->testAttribute(Qt::WA_WState_ExplicitShowHide) && w->testAttribute(Qt::WA_WState_Hidden);
    return !w->testAttribute(Qt::WA_ForceDisabled) && !hidden;
}

bool NumField::Validate(bool report)
{
    if (!Active())
        return true;
    if (Text().empty()) {
        // Puts the last stored value back into the empty field before the message; the answer is
        // still false, although the field now holds a number.
        SetValue(value);
        if (report)
            Report(FieldMessages[1]);
        return false;
    }
    double v;
    if (!ToNumber(v)) {
        if (report)
            Report(FieldMessages[4]);
        return false;
    }
    // Half a unit of the last digit shown is allowed, because a limit may be rounded on display.
    // With two decimals a maximum of 0.996 shows as "1.00", and 1.00 passes since it is below
    // 1.001; Transfer then clamps it to 0.996.
    double tolerance = decimal >= 0 ? 0.5 * std::pow(10.0, -decimal) : 0.0;
    if (min - tolerance <= v && v <= max + tolerance)
        return true;
    // The text is corrected to the nearer limit before the message quotes the range, and the
    // answer stays false even though the field is now valid.
    SetValue(v > max ? max : min);
    if (report) {
        std::string message =
            decimal < 1 ? Substitute(FieldMessages[3], {FormatGeneral(min), FormatGeneral(max)})
                        : Substitute(FieldMessages[2], {FormatFixed(min, decimal), FormatFixed(max, decimal)});
        Report(message.c_str());
    }
    return false;
}

void NumField::Transfer()
{
    // An inactive field leaves its variable untouched. Otherwise the text is read again, and one
    // that does not parse yields the last stored value, clamped.
    if (!Active())
        return;
    double v = GetLimitedValue();
    if (boundDouble)
        *boundDouble = v;
    else if (boundInt)
        *boundInt = RoundToInt(v);
}

void NumField::TextChanged()
{
    if (showing)
        return;
    // GetValue stores what it reads, so with a fader the stored value follows the typing. Without
    // one the text is not parsed until something asks for the value.
    if (IsBuddyFader(buddy))
        MoveBuddyFader(buddy, GetValue());
    if (OnChange)
        OnChange();
}

bool NumField::ParseTimeField(bool report, bool spaceTerminator)
{
    double seconds = 0;
    int entry = ParseTimeText(Text(), seconds, spaceTerminator);
    if (entry != 0) {
        if (report)
            Report(FieldMessages[entry]);
        return false;
    }
    // Stored without clamping; CheckTimeRange is the step that holds it to the range, so it has to
    // run after this one.
    value = seconds;
    return true;
}

bool NumField::CheckTimeRange(bool report)
{
    double v = value;
    if (min <= v && v <= max)
        return true;
    // Half of the last digit shown; with frames shown (a positive Decimal) half a frame.
    double tolerance = decimal > 0 ? 0.5 / decimal : 0.5 * std::pow(10.0, decimal);
    // Unlike a plain number field, a time within the tolerance is moved onto the limit and
    // accepted without a message. With Decimal 25 the tolerance is 0.02 seconds, with -3 it is
    // 0.0005.
    if (max < v && v <= max + tolerance) {
        SetValue(max);
        return true;
    }
    if (min - tolerance <= v && v < min) {
        SetValue(min);
        return true;
    }
    SetValue(v > max ? max : min);
    if (report) {
        std::string message =
            Substitute(FieldMessages[14], {TimeFieldText(min, decimal, tttAuto), TimeFieldText(max, decimal, tttAuto)});
        Report(message.c_str());
    }
    return false;
}

// --- TNumEdit, TTimeEdit ---

TNumEdit::TNumEdit(QWidget* owner) : QLineEdit(owner)
{
    setFont(DefaultFont());
    connect(this, &QLineEdit::textChanged, this, [this] { TextChanged(); });
}

void TNumEdit::SetTextShowing(const QString& text)
{
    // setText emits textChanged before it returns, so the flag has to be up around the call;
    // otherwise showing a value would count as typing and fire OnChange.
    showing = true;
    setText(text);
    showing = false;
}

QString TNumEdit::WidestText() const
{
    return WidestOf(fontMetrics(),
                    {QString::fromStdString(ValueText(min)), QString::fromStdString(ValueText(max)), text()},
                    maxLength());
}

bool TNumEdit::ToNumber(double& out)
{
    if (Percent) {
        std::string trimmed = Trim(Text());
        size_t percent = trimmed.find('%');
        if (percent != std::string::npos) {
            // The sign must close the text, and the number must touch it: "50%" passes a gain of
            // 0.5 to GainToDb, while "50 %" fails because ParseNumberText refuses the trailing
            // blank. Text without the sign is taken as decibels directly.
            if (percent + 1 != trimmed.size())
                return false;
            double x;
            if (!ParseNumberText(trimmed.substr(0, percent), x))
                return false;
            out = GainToDb(x * 0.01);
            return true;
        }
    }
    return ParseNumberText(Text(), out);
}

TTimeEdit::TTimeEdit(QWidget* owner) : TNumEdit(owner) {}

void TTimeEdit::SetFormat(TimeTextType f)
{
    format = f;
    ShowValue();
}

std::string TTimeEdit::ValueText(double v) const
{
    return TimeFieldText(v, decimal, format);
}

// Overriding this is enough for the inherited GetLimitedValue, Transfer and TextChanged to read
// times. A bad text is passed over silently and the old value is answered.
double TTimeEdit::GetValue()
{
    GetValue(false);
    return value;
}

bool TTimeEdit::GetValue(bool report)
{
    return ParseTimeField(report, SpaceTerminated());
}

bool TTimeEdit::Validate(bool report)
{
    if (!Active())
        return true;
    // Parsing must succeed first, since the range check works on the stored value and not on the
    // text. The inherited test for an empty text does not run here: an empty field counts as 0
    // seconds.
    if (!GetValue(report))
        return false;
    return CheckTimeRange(report);
}

// --- TNumBox, TTimeBox ---

TNumBox::TNumBox(QWidget* owner) : QComboBox(owner)
{
    setFont(DefaultFont());
    MakeEditableWithoutCompletion(this);
    // Without this policy, Enter would add the typed text to the list of items.
    setInsertPolicy(QComboBox::NoInsert);
    connect(this, &QComboBox::editTextChanged, this, [this] { TextChanged(); });
}

void TNumBox::SetTextShowing(const QString& text)
{
    showing = true;
    setEditText(text);
    showing = false;
}

QString TNumBox::WidestText() const
{
    QStringList texts = {QString::fromStdString(ValueText(min)), QString::fromStdString(ValueText(max)), currentText()};
    // A picked item becomes the field's text, so the items count towards the width as well as the
    // range's ends.
    for (int i = 0; i < count(); ++i)
        texts.push_back(itemText(i));
    return WidestOf(fontMetrics(), texts, lineEdit() ? lineEdit()->maxLength() : INT_MAX);
}

void TNumBox::Deselect()
{
    if (QLineEdit* edit = lineEdit())
        edit->deselect();
}

TTimeBox::TTimeBox(QWidget* owner) : TNumBox(owner) {}

void TTimeBox::SetFormat(TimeTextType f)
{
    format = f;
    ShowValue();
}

std::string TTimeBox::ValueText(double v) const
{
    return TimeFieldText(v, decimal, format);
}

double TTimeBox::GetValue()
{
    GetValue(false);
    return value;
}

bool TTimeBox::GetValue(bool report)
{
    // With SpaceTerminator set, an item such as "0:30 intro" reads as 30 seconds; without it the
    // blank makes the text invalid.
    return ParseTimeField(report, SpaceTerminator);
}

bool TTimeBox::Validate(bool report)
{
    if (!Active())
        return true;
    if (!GetValue(report))
        return false;
    return CheckTimeRange(report);
}

// --- Associates ---

double AssociateMin(QWidget* control, double fallback)
{
    // NumField is not a QObject, so the field is found by dynamic_cast across the control's bases.
    // A null control fails both casts and yields the fallback.
    if (auto* field = dynamic_cast<NumField*>(control))
        return field->Min();
    double v;
    if (BuddyFaderRange(control, &v, nullptr))
        return v;
    return fallback;
}

double AssociateMax(QWidget* control, double fallback)
{
    if (auto* field = dynamic_cast<NumField*>(control))
        return field->Max();
    double v;
    if (BuddyFaderRange(control, nullptr, &v))
        return v;
    return fallback;
}

TBuddyUpDown::TBuddyUpDown(QWidget* owner) : QWidget(owner)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (bool up : {true, false}) {
        auto* arrow = new QToolButton(this);
        arrow->setArrowType(up ? Qt::UpArrow : Qt::DownArrow);
        // A held arrow repeats its clicks, each one a Step. Without focus of its own, the arrow
        // leaves the keyboard in the field while it is clicked.
        arrow->setAutoRepeat(true);
        arrow->setFocusPolicy(Qt::NoFocus);
        arrow->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        layout->addWidget(arrow);
        connect(arrow, &QToolButton::clicked, this, [this, up] { Step(up); });
    }
    resize(17, 21);
}

void TBuddyUpDown::SetAssociate(QWidget* field)
{
    // The old field must lose the filter first, or its arrow keys would still pass through here.
    // The pointer clears itself when the field is destroyed, and a null field simply detaches.
    if (associate)
        associate->removeEventFilter(this);
    associate = field;
    if (qobject_cast<QLineEdit*>(field))
        field->installEventFilter(this);
}

bool TBuddyUpDown::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == associate.data() && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Some platforms mark the arrow keys as keypad keys, so that modifier is ignored. Arrows
        // with Shift, Ctrl or Alt go on to the field, while plain ones are consumed even when the
        // pair is disabled.
        const Qt::KeyboardModifiers held = key->modifiers() & ~Qt::KeypadModifier;
        if ((key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) && held == Qt::NoModifier) {
            if (isEnabled())
                Step(key->key() == Qt::Key_Up);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TBuddyUpDown::Step(bool up)
{
    auto* field = dynamic_cast<NumField*>(associate.data());
    // Without a living number field there is nothing to step, and a LineChange of 0 would divide
    // by zero below.
    if (!field || field->LineChange == 0)
        return;
    double step = field->LineChange;
    double v = field->GetLimitedValue();
    // The multiple of the step at or just below the value (a value a tenth of a step short of the next
    // multiple counts as on it), rounded downward also for negative values.
    double base = std::floor(v / step + 0.1) * step;
    // With a step of 5, 7 has base 5 and goes to 10 or 0; 9.6 counts as 10 and goes to 15 or 5; -7
    // has base -10 and goes to -5 or -15. BuddyChange clamps the result at the ends of the range.
    field->BuddyChange(up ? base + step : base - step);
}
