#include "platform/ui/TextFit.h"

#include "platform/ui/Form.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionGroupBox>
#include <QTabBar>
#include <QTreeView>
#include <algorithm>
#include <unordered_map>
#include <vector>

namespace {

// Designed gaps between a grown control and the ones it pushes are kept up to this many pixels.
constexpr int kMaxGap = 6;
// Two controls stand on one row when their heights overlap by more than this: designs let edges touch.
constexpr int kRowOverlap = 2;
// Room for the text cursor and the soft edge of the last glyph.
constexpr int kTextSlack = 2;
// Qt keeps this much between a line edit's frame and its text on either side.
constexpr int kEditMargin = 2;
// Pushes only go right, so they settle; this bounds a pathological design.
constexpr int kMaxPasses = 64;

int Right(const QRect& r)
{
    return r.x() + r.width();
}

// The width of a caption as shown: "&" marks hidden, "&&" shown as one; the widest line of several.
int Advance(const QWidget* control, const QString& text)
{
    return control->fontMetrics().size(Qt::TextShowMnemonic, text).width();
}

int PushButtonWidth(QPushButton* button)
{
    if (button->text().isEmpty())
        return 0;
    const QStyle* style = button->style();
    int width = Advance(button, button->text()) +
                2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button) +
                style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button) + kTextSlack;
    if (!button->icon().isNull())
        width += button->iconSize().width() + 4;
    if (button->menu())
        width += style->pixelMetric(QStyle::PM_MenuButtonIndicator, nullptr, button);
    return width;
}

int GroupBoxWidth(QGroupBox* box)
{
    if (box->title().isEmpty())
        return 0;
    QStyleOptionGroupBox option;
    option.initFrom(box);
    option.text = box->title();
    // Measured from the left whatever the title's alignment: the room it needs is the same.
    option.textAlignment = Qt::AlignLeft;
    option.lineWidth = 1;
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    if (box->isCheckable())
        option.subControls |= QStyle::SC_GroupBoxCheckBox;
    if (box->isFlat())
        option.features |= QStyleOptionFrame::Flat;
    option.rect = QRect(0, 0, 4096, std::max(box->height(), 1));
    const QStyle* style = box->style();
    const QRect label = style->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
    int left = label.left();
    if (box->isCheckable())
        left = std::min(left,
                        style->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxCheckBox, box).left());
    // As much room after the title as before it.
    return Right(label) + std::max(left, 0) + kTextSlack;
}

int ComboWidth(QComboBox* box, const QString& text)
{
    if (text.isEmpty())
        return 0;
    QStyleOptionComboBox option;
    option.initFrom(box);
    option.editable = box->isEditable();
    option.frame = box->hasFrame();
    const QRect field = box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box);
    // The arrow and the frame, then the edit field's own margins (an editable box holds a line edit, a list box
    // draws its text inset by about as much).
    int width = Advance(box, text) + box->width() - field.width() + 2 * kEditMargin + kTextSlack;
    if (!box->isEditable() && !box->itemIcon(box->currentIndex()).isNull())
        width += box->iconSize().width() + 4;
    return width;
}

int LineEditWidth(QLineEdit* edit, const QString& text)
{
    if (text.isEmpty())
        return 0;
    const int frame = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, edit) : 0;
    const QMargins margins = edit->textMargins();
    const QMargins own = edit->contentsMargins();
    return Advance(edit, text) + 2 * frame + 2 * kEditMargin + margins.left() + margins.right() + own.left() +
           own.right() + kTextSlack;
}

// Controls whose children are their own business (a combo box's edit field, a list's viewport).
bool KeepsItsChildren(QWidget* w)
{
    return qobject_cast<QAbstractScrollArea*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSpinBox*>(w) ||
           qobject_cast<QTabBar*>(w) || qobject_cast<QLineEdit*>(w);
}

// A width the geometry may take even where the control was given a fixed or a largest width.
void AllowWidth(QWidget* w, int width)
{
    if (w->minimumWidth() == w->maximumWidth() && w->minimumWidth() > 0 && width > w->maximumWidth())
        w->setFixedWidth(width);
    else if (width > w->maximumWidth())
        w->setMaximumWidth(width);
}

// A hidden control hears of a new size only when it is shown; its resize handling must run now, before the fit
// places its children.
void DeliverResize(QWidget* w, const QSize& old)
{
    if (!w->testAttribute(Qt::WA_PendingResizeEvent))
        return;
    w->setAttribute(Qt::WA_PendingResizeEvent, false);
    QResizeEvent event(w->size(), old);
    QCoreApplication::sendEvent(w, &event);
}

void ResizeNow(QWidget* w, int width)
{
    const QSize old = w->size();
    if (auto* form = qobject_cast<TForm*>(w); form && w->isWindow())
        form->SetClientSize(width, w->height()); // a form's own rule moves what it anchors
    else
        w->resize(width, w->height());
    DeliverResize(w, old);
}

// How a control follows its container's width, as the container's resize handling moves it.
enum class Anchor { Left, Right, Stretch };

struct Slot {
    QWidget* widget;
    QRect designed;
    Anchor anchor = Anchor::Left;
    int width = 0;      // the width it needs, at least the designed one
    int x = 0;          // left edge: as planned (Left), or as planned while the container keeps its width (Right)
    int leftShift = 0;  // Stretch: how far the left edge moves right,
    int rightShift = 0; // and how far the right edge stays behind the container's growth

    int RightEdge() const { return x + width; }
    bool Changed() const { return x != designed.x() || width != designed.width(); }
    // Where it ends up when the container is grow pixels wider than designed.
    QRect Final(int grow) const
    {
        switch (anchor) {
        case Anchor::Right:
            return {x + grow, designed.y(), width, designed.height()};
        case Anchor::Stretch: {
            const int left = designed.x() + leftShift;
            return {left, designed.y(), std::max(Right(designed) + grow - rightShift - left, width), designed.height()};
        }
        case Anchor::Left:
            break;
        }
        return {x, designed.y(), width, designed.height()};
    }
};

struct Plan {
    int designedWidth = 0;
    std::vector<Slot> controls;
};

bool SharesRow(const QRect& a, const QRect& b)
{
    return std::min(a.y() + a.height(), b.y() + b.height()) - std::max(a.y(), b.y()) > kRowOverlap;
}

// b stands right of a on a's row (edges may touch or overlap a little).
bool RightOf(const QRect& b, const QRect& a)
{
    return SharesRow(a, b) && b.x() >= Right(a) - kRowOverlap;
}

// The designed room between two neighbours, kept up to a few pixels.
int Gap(const QRect& left, const QRect& right)
{
    return std::clamp(right.x() - Right(left), 0, kMaxGap);
}

class TextFitter {
public:
    // The width w needs: its text's or, for a container, what it holds; 0 when all fits.
    int Need(QWidget* w);
    // Gives the planned geometry to the children of container (which has its final size), then to theirs.
    void Apply(QWidget* container);

private:
    int PlanByHand(QWidget* container);
    int PlanLayout(QWidget* container);
    static void ProbeAnchors(QWidget* container, std::vector<Slot>& controls);
    static void GrowColumns(std::vector<Slot>& controls);
    static void PushRight(std::vector<Slot>& controls);
    static void PushLeft(std::vector<Slot>& controls);
    static int Growth(const std::vector<Slot>& controls, int width);

    std::unordered_map<QWidget*, Plan> plans_;
};

int TextFitter::Need(QWidget* w)
{
    int need = TextFitWidth(w);
    if (!KeepsItsChildren(w) && !ControlChildren(w).empty())
        need = std::max(need, w->layout() ? PlanLayout(w) : PlanByHand(w));
    return need;
}

int TextFitter::PlanLayout(QWidget* container)
{
    bool grown = false;
    for (QWidget* child : ControlChildren(container)) {
        const int need = Need(child);
        if (need > child->width() && need > child->minimumWidth()) {
            child->setMinimumWidth(need);
            grown = true;
        }
    }
    if (!grown)
        return 0;
    container->layout()->invalidate();
    return container->layout()->totalMinimumSize().width();
}

int TextFitter::PlanByHand(QWidget* container)
{
    Plan plan{container->width(), {}};
    bool grown = false;
    for (QWidget* child : ControlChildren(container)) {
        Slot slot{child, child->geometry()};
        slot.width = std::max(slot.designed.width(), Need(child));
        slot.x = slot.designed.x();
        grown = grown || slot.width > slot.designed.width();
        plan.controls.push_back(slot);
    }
    if (!grown)
        return 0;
    ProbeAnchors(container, plan.controls);
    GrowColumns(plan.controls);
    PushRight(plan.controls);
    PushLeft(plan.controls);
    const int growth = Growth(plan.controls, plan.designedWidth);
    plans_[container] = std::move(plan);
    return growth > 0 ? container->width() + growth : 0;
}

// Widens the container for a moment and watches its resize handling: what moves with the right edge is anchored
// there, what widens stretches, the rest stays at the left. Then everything is put back as it was.
void TextFitter::ProbeAnchors(QWidget* container, std::vector<Slot>& controls)
{
    constexpr int kProbe = 64;
    const int width = container->width();
    const QSize minimum = container->minimumSize(), maximum = container->maximumSize();
    container->setMaximumWidth(QWIDGETSIZE_MAX);
    ResizeNow(container, width + kProbe);
    for (Slot& s : controls) {
        const QRect now = s.widget->geometry();
        const int moved = now.x() - s.designed.x();
        const int widened = Right(now) - Right(s.designed) - moved;
        if (moved >= kProbe * 3 / 4)
            s.anchor = Anchor::Right;
        else if (moved <= kProbe / 4 && widened >= kProbe * 3 / 4)
            s.anchor = Anchor::Stretch;
    }
    ResizeNow(container, width);
    container->setMinimumSize(minimum);
    container->setMaximumSize(maximum);
    for (const Slot& s : controls)
        if (s.widget->geometry() != s.designed)
            s.widget->setGeometry(s.designed);
    for (Slot& s : controls)
        if (s.anchor == Anchor::Right)
            s.x = Right(s.designed) - s.width; // a control kept at the right edge grows to the left
}

// A control that grows takes along the controls of its column: same kind, same anchor, same width and the same
// edge on the anchored side (a column of prompts stays one column, right-aligned prompts keep one right edge).
void TextFitter::GrowColumns(std::vector<Slot>& controls)
{
    for (const Slot& a : controls) {
        if (a.width <= a.designed.width())
            continue;
        for (Slot& b : controls) {
            const bool right = a.anchor == Anchor::Right;
            if (b.anchor != a.anchor || b.widget->metaObject() != a.widget->metaObject() ||
                b.designed.width() != a.designed.width() || b.width >= a.width ||
                (right ? Right(b.designed) != Right(a.designed) : b.designed.x() != a.designed.x()))
                continue;
            if (right)
                b.x -= a.width - b.width;
            b.width = a.width;
        }
    }
}

// Controls at the left that moved or grew push those to their right on their rows, move their column along and
// widen what encloses them; a stretching control's left edge gives way. Until nothing changes.
void TextFitter::PushRight(std::vector<Slot>& controls)
{
    bool changed = true;
    for (int pass = 0; changed && pass < kMaxPasses; ++pass) {
        changed = false;
        auto raise = [&changed](int& value, int to) {
            if (value < to) {
                value = to;
                changed = true;
            }
        };
        for (const Slot& a : controls) {
            if (a.anchor != Anchor::Left || !a.Changed())
                continue;
            const int moved = a.x - a.designed.x();
            for (Slot& b : controls) {
                if (&a == &b)
                    continue;
                if (b.anchor == Anchor::Stretch) {
                    if (RightOf(b.designed, a.designed))
                        raise(b.leftShift, a.RightEdge() + Gap(a.designed, b.designed) - b.designed.x());
                    continue;
                }
                if (b.anchor != Anchor::Left)
                    continue;
                if (moved > 0 && b.designed.x() == a.designed.x())
                    raise(b.x, b.designed.x() + moved);
                if (RightOf(b.designed, a.designed))
                    raise(b.x, a.RightEdge() + Gap(a.designed, b.designed));
                else if (b.designed.contains(a.designed))
                    raise(b.width, a.RightEdge() + Right(b.designed) - Right(a.designed) - b.x);
            }
        }
        // Stretching controls that start together (a fader and its ruler) keep starting together.
        for (const Slot& a : controls)
            for (Slot& b : controls)
                if (a.anchor == Anchor::Stretch && b.anchor == Anchor::Stretch && b.designed.x() == a.designed.x())
                    raise(b.leftShift, a.leftShift);
    }
}

// The same from the right edge: controls kept there grow to the left and push their neighbours leftwards; a
// stretching control's right edge gives way.
void TextFitter::PushLeft(std::vector<Slot>& controls)
{
    bool changed = true;
    for (int pass = 0; changed && pass < kMaxPasses; ++pass) {
        changed = false;
        auto lower = [&changed](int& value, int to) {
            if (value > to) {
                value = to;
                changed = true;
            }
        };
        for (const Slot& a : controls) {
            if (a.anchor != Anchor::Right || !a.Changed())
                continue;
            const int moved = Right(a.designed) - a.RightEdge();
            for (Slot& b : controls) {
                if (&a == &b)
                    continue;
                const bool leftOf = RightOf(a.designed, b.designed);
                if (b.anchor == Anchor::Stretch) {
                    if (leftOf && b.rightShift < Right(b.designed) + Gap(b.designed, a.designed) - a.x) {
                        b.rightShift = Right(b.designed) + Gap(b.designed, a.designed) - a.x;
                        changed = true;
                    }
                    continue;
                }
                if (b.anchor != Anchor::Right)
                    continue;
                if (moved > 0 && Right(b.designed) == Right(a.designed))
                    lower(b.x, Right(b.designed) - moved - b.width);
                if (leftOf)
                    lower(b.x, a.x - Gap(b.designed, a.designed) - b.width);
            }
        }
        for (const Slot& a : controls)
            for (Slot& b : controls)
                if (a.anchor == Anchor::Stretch && b.anchor == Anchor::Stretch &&
                    Right(b.designed) == Right(a.designed) && b.rightShift < a.rightShift) {
                    b.rightShift = a.rightShift;
                    changed = true;
                }
    }
}

// How much wider than designed the container must be: what stays at the left reaches no further past the
// container's right edge (or stops no nearer to it) than the furthest control did, and keeps clear of what is kept at
// the right edge; stretching controls keep at least the width they need; nothing kept at the right is pushed past the
// left edge.
int TextFitter::Growth(const std::vector<Slot>& controls, int width)
{
    int extent = 0;
    for (const Slot& s : controls)
        if (s.designed.x() < width)
            extent = std::max(extent, Right(s.designed));
    int growth = 0;
    for (const Slot& s : controls) {
        switch (s.anchor) {
        case Anchor::Left:
            if (s.Changed() && s.designed.x() < width)
                growth = std::max(growth, s.RightEdge() - extent);
            for (const Slot& r : controls)
                if (r.anchor == Anchor::Right && (s.Changed() || r.Changed()) && RightOf(r.designed, s.designed))
                    growth = std::max(growth, s.RightEdge() + Gap(s.designed, r.designed) - r.x);
            break;
        case Anchor::Stretch:
            growth = std::max(growth, s.leftShift + s.rightShift + s.width - s.designed.width());
            break;
        case Anchor::Right:
            growth = std::max(growth, -s.x);
            break;
        }
    }
    return growth;
}

void TextFitter::Apply(QWidget* container)
{
    if (container->layout()) {
        container->layout()->activate();
        for (QWidget* child : ControlChildren(container))
            Apply(child);
        return;
    }
    if (const auto it = plans_.find(container); it != plans_.end()) {
        const int grow = container->width() - it->second.designedWidth;
        for (const Slot& s : it->second.controls) {
            const QRect target = s.Final(grow);
            if (s.widget->geometry() == target)
                continue;
            const QSize old = s.widget->size();
            AllowWidth(s.widget, target.width());
            s.widget->setGeometry(target);
            DeliverResize(s.widget, old);
        }
    }
    for (QWidget* child : ControlChildren(container))
        if (!KeepsItsChildren(child))
            Apply(child);
}

// The file list's column of modification dates, as the file system model numbers its columns.
constexpr int kDateColumn = 3;

// The widest date-time the file list shows: the model writes them in the system locale's short form. Two-digit
// months and days, and hours either side of noon for a locale that writes a half of the day.
int WidestDateWidth(const QFontMetrics& metrics)
{
    const QLocale locale = QLocale::system();
    int widest = 0;
    for (int month : {10, 11, 12})
        for (int hour : {10, 11, 22, 23})
            widest = std::max(widest, metrics.horizontalAdvance(locale.toString(
                                          QDateTime(QDate(2000, month, 28), QTime(hour, 58)), QLocale::ShortFormat)));
    return widest;
}

void FitDateColumn(QFileDialog* dialog)
{
    auto* list = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!list || list->header()->count() <= kDateColumn)
        return;
    // The list's items keep a focus margin and a pixel inside it on either side of their text.
    const int margin = 2 * (list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1);
    const int width = WidestDateWidth(list->fontMetrics()) + margin + kTextSlack;
    if (list->header()->sectionSize(kDateColumn) < width)
        list->header()->resizeSection(kDateColumn, width);
}

class FileDialogDates : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show)
            if (auto* dialog = qobject_cast<QFileDialog*>(watched))
                FitDateColumn(dialog);
        return false;
    }
};

} // namespace

void FitFileDialogDates()
{
    static QPointer<FileDialogDates> filter;
    if (filter || !QCoreApplication::instance())
        return;
    filter = new FileDialogDates(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(filter);
}

int TextFitWidth(QWidget* control)
{
    if (!control)
        return 0;
    if (auto* source = dynamic_cast<WidestTextSource*>(control)) {
        const QString text = source->WidestText();
        if (auto* box = qobject_cast<QComboBox*>(control))
            return ComboWidth(box, text);
        if (auto* edit = qobject_cast<QLineEdit*>(control))
            return LineEditWidth(edit, text);
        return text.isEmpty() ? 0 : Advance(control, text) + kTextSlack;
    }
    if (auto* label = qobject_cast<QLabel*>(control))
        // A picture has no text; a word-wrapped text takes the lines it is given.
        return label->wordWrap() || label->text().isEmpty() ? 0 : label->sizeHint().width();
    if (auto* button = qobject_cast<QPushButton*>(control))
        return PushButtonWidth(button);
    if (qobject_cast<QCheckBox*>(control) || qobject_cast<QRadioButton*>(control))
        return static_cast<QAbstractButton*>(control)->text().isEmpty() ? 0 : control->sizeHint().width();
    if (auto* box = qobject_cast<QGroupBox*>(control))
        return GroupBoxWidth(box);
    // A list to choose from shows its choice; a box the user types into holds free text, which scrolls.
    if (auto* box = qobject_cast<QComboBox*>(control))
        return box->isEditable() ? 0 : ComboWidth(box, box->currentText());
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(control))
        return spin->sizeHint().width();
    return 0;
}

void FitTexts(QWidget* window)
{
    if (!window || !window->isWindow())
        return;
    TextFitter fitter;
    const int need = fitter.Need(window);
    if (need > window->width()) {
        const bool fixed = window->minimumSize() == window->maximumSize();
        AllowWidth(window, need);
        ResizeNow(window, need);
        if (fixed)
            window->setFixedSize(window->size());
    }
    fitter.Apply(window);
}
