#include "platform/ui/TextFit.h"

#include "platform/ui/Form.h"

#include <QAbstractFileIconProvider>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionGroupBox>
#include <QStyleOptionViewItem>
#include <QTabBar>
#include <QTimer>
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

int ComboWidth(QComboBox* box, const QString& text, bool icon)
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
    if (!box->isEditable() && icon)
        width += box->iconSize().width() + 4;
    return width;
}

// A list to choose from shows whichever item is chosen: it is as wide as its widest.
int WidestItemWidth(QComboBox* box)
{
    int widest = 0;
    for (int i = 0; i < box->count(); ++i)
        widest = std::max(widest, ComboWidth(box, box->itemText(i), !box->itemIcon(i).isNull()));
    return widest;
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

// The height a control needs to show itself whole: a check box or a radio button its indicator and a line of its text.
// Other controls keep their designed heights (made for a line of text in the designed font); what a container lays
// out is asked of its layout.
int TextFitHeight(QWidget* control)
{
    const bool check = qobject_cast<QCheckBox*>(control);
    if (!check && !qobject_cast<QRadioButton*>(control))
        return 0;
    const int indicator = control->style()->pixelMetric(
        check ? QStyle::PM_IndicatorHeight : QStyle::PM_ExclusiveIndicatorHeight, nullptr, control);
    return std::max(indicator, control->fontMetrics().height());
}

// Controls whose children are their own business (a combo box's edit field, a list's viewport).
bool KeepsItsChildren(QWidget* w)
{
    return qobject_cast<QAbstractScrollArea*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSpinBox*>(w) ||
           qobject_cast<QTabBar*>(w) || qobject_cast<QLineEdit*>(w);
}

// The fit runs across (widths, growing to the right) and then down (heights, growing downwards). For the second the
// geometry is mirrored over the diagonal, so that one set of rules serves both: "down" swaps x with y and the width
// with the height.
QRect Along(const QRect& r, bool down)
{
    return down ? QRect(r.y(), r.x(), r.height(), r.width()) : r;
}

int Length(const QWidget* w, bool down)
{
    return down ? w->height() : w->width();
}

int MinimumLength(const QWidget* w, bool down)
{
    return down ? w->minimumHeight() : w->minimumWidth();
}

int MaximumLength(const QWidget* w, bool down)
{
    return down ? w->maximumHeight() : w->maximumWidth();
}

// A width (a height) the geometry may take even where the control was given a fixed or a largest one.
void AllowLength(QWidget* w, int length, bool down)
{
    const int maximum = MaximumLength(w, down);
    if (length <= maximum)
        return;
    if (MinimumLength(w, down) == maximum && maximum > 0) {
        if (down)
            w->setFixedHeight(length);
        else
            w->setFixedWidth(length);
    } else if (down) {
        w->setMaximumHeight(length);
    } else {
        w->setMaximumWidth(length);
    }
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

void ResizeNow(QWidget* w, int length, bool down)
{
    const QSize old = w->size();
    const QSize size = down ? QSize(old.width(), length) : QSize(length, old.height());
    if (auto* form = qobject_cast<TForm*>(w); form && w->isWindow())
        form->SetClientSize(size.width(), size.height()); // a form's own rule moves what it anchors
    else
        w->resize(size);
    DeliverResize(w, old);
}

// How a control follows its container's width (its height), as the container's resize handling moves it. The rest
// of the plan speaks of widths and of left and right; down, read heights and top and bottom.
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
    explicit TextFitter(bool down) : down_(down) {}
    // The width (height) w needs: its text's or, for a container, what it holds; 0 when all fits.
    int Need(QWidget* w);
    // Gives the planned geometry to the children of container (which has its final size), then to theirs.
    void Apply(QWidget* container);

private:
    int PlanByHand(QWidget* container);
    int PlanLayout(QWidget* container);
    void ProbeAnchors(QWidget* container, std::vector<Slot>& controls) const;
    static void GrowColumns(std::vector<Slot>& controls);
    static void PushRight(std::vector<Slot>& controls);
    static void PushLeft(std::vector<Slot>& controls);
    static int Growth(const std::vector<Slot>& controls, int width);

    bool down_;
    std::unordered_map<QWidget*, Plan> plans_;
};

int TextFitter::Need(QWidget* w)
{
    int need = down_ ? TextFitHeight(w) : TextFitWidth(w);
    if (!KeepsItsChildren(w) && !ControlChildren(w).empty())
        need = std::max(need, w->layout() ? PlanLayout(w) : PlanByHand(w));
    return need;
}

int TextFitter::PlanLayout(QWidget* container)
{
    // What the layout gives its controls now, in the container's present size.
    container->layout()->activate();
    bool grown = false;
    for (QWidget* child : ControlChildren(container)) {
        const int need = Need(child);
        if (need > Length(child, down_) && need > MinimumLength(child, down_)) {
            if (down_)
                child->setMinimumHeight(need);
            else
                child->setMinimumWidth(need);
            grown = true;
        }
    }
    // A container placed by hand may be narrower or lower than what it lays out needs: the layout then squeezes its
    // controls, until a check box shows nothing. Then the container needs the layout's least size.
    if (!grown)
        return 0;
    container->layout()->invalidate();
    const QSize minimum = container->layout()->totalMinimumSize();
    return down_ ? minimum.height() : minimum.width();
}

int TextFitter::PlanByHand(QWidget* container)
{
    Plan plan{Length(container, down_), {}};
    bool grown = false;
    for (QWidget* child : ControlChildren(container)) {
        Slot slot{child, Along(child->geometry(), down_)};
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
    return growth > 0 ? Length(container, down_) + growth : 0;
}

// Widens the container for a moment and watches its resize handling: what moves with the right edge is anchored
// there, what widens stretches, the rest stays at the left. Then everything is put back as it was.
void TextFitter::ProbeAnchors(QWidget* container, std::vector<Slot>& controls) const
{
    constexpr int kProbe = 64;
    const int length = Length(container, down_);
    const QSize minimum = container->minimumSize(), maximum = container->maximumSize();
    if (down_)
        container->setMaximumHeight(QWIDGETSIZE_MAX);
    else
        container->setMaximumWidth(QWIDGETSIZE_MAX);
    ResizeNow(container, length + kProbe, down_);
    for (Slot& s : controls) {
        const QRect now = Along(s.widget->geometry(), down_);
        const int moved = now.x() - s.designed.x();
        const int widened = Right(now) - Right(s.designed) - moved;
        if (moved >= kProbe * 3 / 4)
            s.anchor = Anchor::Right;
        else if (moved <= kProbe / 4 && widened >= kProbe * 3 / 4)
            s.anchor = Anchor::Stretch;
    }
    ResizeNow(container, length, down_);
    container->setMinimumSize(minimum);
    container->setMaximumSize(maximum);
    for (const Slot& s : controls)
        if (Along(s.widget->geometry(), down_) != s.designed)
            s.widget->setGeometry(Along(s.designed, down_));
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
        const int grow = Length(container, down_) - it->second.designedWidth;
        for (const Slot& s : it->second.controls) {
            const QRect target = s.Final(grow);
            if (Along(s.widget->geometry(), down_) == target)
                continue;
            const QSize old = s.widget->size();
            AllowLength(s.widget, target.width(), down_);
            s.widget->setGeometry(Along(target, down_));
            DeliverResize(s.widget, old);
        }
    }
    for (QWidget* child : ControlChildren(container))
        if (!KeepsItsChildren(child))
            Apply(child);
}

// The file list's columns, as the file system model numbers them.
constexpr int kNameColumn = 0;
constexpr int kSizeColumn = 1;
constexpr int kTypeColumn = 2;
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

// The widest size the file list shows: the model writes sizes in the system locale, each below 1024 of its unit, so
// the widest of a unit is the one just below the next.
int WidestSizeWidth(const QFontMetrics& metrics)
{
    const QLocale locale = QLocale::system();
    int widest = 0;
    for (qint64 next = 1024; next > 0 && next <= (qint64(1) << 60); next <<= 10)
        widest = std::max(widest, metrics.horizontalAdvance(locale.formattedDataSize(next - 1)));
    return widest;
}

// Widens a column of the list to width and to its header, never narrowing it.
void WidenColumn(QTreeView* list, int column, int width)
{
    QHeaderView* header = list->header();
    width = std::max(width, header->sectionSizeHint(column));
    if (!header->isSectionHidden(column) && header->sectionSize(column) < width)
        header->resizeSection(column, width);
}

// How many of a folder's names are measured: those longest in characters, a character outside ASCII counting twice.
constexpr qsizetype kMeasuredTexts = 256;

size_t TextLength(const QString& text)
{
    size_t length = 0;
    for (const QChar c : text)
        length += c.unicode() < 0x80 ? 1 : 2;
    return length;
}

// The width the widest of the texts takes as an item of the list, with an icon where the item has one, margins
// included, as the list's items measure themselves, and the height of the tallest.
QSize WidestItemSize(QTreeView* list, QStringList texts, bool icon)
{
    if (texts.size() > kMeasuredTexts) {
        std::nth_element(texts.begin(), texts.begin() + kMeasuredTexts, texts.end(),
                         [](const QString& a, const QString& b) { return TextLength(a) > TextLength(b); });
        texts.resize(kMeasuredTexts);
    }
    QStyleOptionViewItem option;
    option.initFrom(list);
    option.font = list->font();
    option.fontMetrics = list->fontMetrics();
    option.features = QStyleOptionViewItem::HasDisplay;
    if (icon) {
        const int small = list->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, list);
        option.decorationSize = list->iconSize().isValid() ? list->iconSize() : QSize(small, small);
        option.features |= QStyleOptionViewItem::HasDecoration;
    }
    QSize widest;
    for (const QString& text : texts) {
        option.text = text;
        widest = widest.expandedTo(list->style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), list));
    }
    return widest;
}

// What the entries of a folder need in the list: the widths of their names and of their kinds, and the height of
// their rows.
struct FolderWidths {
    int names = 0;
    int kinds = 0;
    int height = 0;
};

// The entries of the folder as the list's model filters them, read now: the list reads its folder in a thread of its
// own and learns the kinds of the files later still, while the dialog takes its size as it shows. The kind of a file
// follows from its name's suffix, so one file a suffix tells it.
FolderWidths ListedWidths(QTreeView* list, const QString& folder)
{
    const auto* files = qobject_cast<const QFileSystemModel*>(list->model());
    if (!files)
        return {};
    const QFileInfoList entries =
        QDir(folder).entryInfoList(files->nameFilters(), files->filter() | QDir::NoDotAndDotDot, QDir::NoSort);
    QStringList names;
    std::unordered_map<QString, QFileInfo> bySuffix;
    for (const QFileInfo& entry : entries) {
        names.push_back(entry.fileName());
        bySuffix.try_emplace(entry.isDir() ? QString() : QStringLiteral(".") + entry.suffix().toLower(), entry);
    }
    QStringList kinds;
    if (const QAbstractFileIconProvider* provider = files->iconProvider())
        for (const auto& [suffix, entry] : bySuffix)
            kinds.push_back(provider->type(entry));
    const QSize name = WidestItemSize(list, names, true);
    return {name.width(), WidestItemSize(list, kinds, false).width(), static_cast<int>(names.size()) * name.height()};
}

constexpr const char* kListedFolder = "sxFitListedFolder";
constexpr const char* kListedNames = "sxFitListedNames";
constexpr const char* kListedKinds = "sxFitListedKinds";
constexpr const char* kListedHeight = "sxFitListedHeight";

// What the list's folder needs: for what the list holds, and for what the folder holds, read once a folder.
FolderWidths FolderNeeds(QFileDialog* dialog, QTreeView* list)
{
    const QString folder = dialog->directory().absolutePath();
    if (dialog->property(kListedFolder).toString() != folder) {
        const FolderWidths listed = ListedWidths(list, folder);
        dialog->setProperty(kListedFolder, folder);
        dialog->setProperty(kListedNames, listed.names);
        dialog->setProperty(kListedKinds, listed.kinds);
        dialog->setProperty(kListedHeight, listed.height);
    }
    QStringList names;
    const QModelIndex root = list->rootIndex();
    for (int row = 0; row < list->model()->rowCount(root); ++row)
        names.push_back(list->model()->index(row, kNameColumn, root).data().toString());
    return {std::max(WidestItemSize(list, names, true).width(), dialog->property(kListedNames).toInt()),
            std::max(static_cast<QAbstractItemView*>(list)->sizeHintForColumn(kTypeColumn),
                     dialog->property(kListedKinds).toInt()),
            dialog->property(kListedHeight).toInt()};
}

// Sizes the columns of the file list for what they show: every size and date the locale writes, every kind of file
// the folder holds, each header; the names take what they need where the list has room, else what the other columns
// leave them (cut with an ellipsis), never less than their header. Answers how many pixels the list lacks to show
// every column whole side by side.
int FitFileColumns(QFileDialog* dialog)
{
    auto* list = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!list || list->header()->count() <= kDateColumn)
        return 0;
    // The list's items keep a focus margin and a pixel inside it on either side of their text.
    const int margin = 2 * (list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1) + kTextSlack;
    const QFontMetrics metrics = list->fontMetrics();
    QHeaderView* header = list->header();
    WidenColumn(list, kNameColumn, 0);
    WidenColumn(list, kSizeColumn, WidestSizeWidth(metrics) + margin);
    const int dates = std::max(WidestDateWidth(metrics) + margin, header->sectionSizeHint(kDateColumn));
    WidenColumn(list, kDateColumn, dates);
    if (!list->isVisible()) {
        WidenColumn(list, kTypeColumn, static_cast<QAbstractItemView*>(list)->sizeHintForColumn(kTypeColumn));
        return 0;
    }
    const FolderWidths need = FolderNeeds(dialog, list);
    WidenColumn(list, kTypeColumn, need.kinds);
    // What the size, kind and date columns take; the last one stretches over what is left, so counts as its texts.
    int others = 0;
    for (int column = kSizeColumn; column <= kDateColumn; ++column)
        if (!header->isSectionHidden(column))
            others += column == header->logicalIndex(header->count() - 1) && header->stretchLastSection()
                          ? dates
                          : header->sectionSize(column);
    const int names = need.names + kTextSlack;
    int room = list->viewport()->width() - others;
    // Rows that will not fit the list's height bring its scroll bar, which takes from the room once they are in.
    if (!list->verticalScrollBar()->isVisible() && need.height > list->viewport()->height())
        room -= list->verticalScrollBar()->sizeHint().width();
    const int width = std::max(header->sectionSizeHint(kNameColumn),
                               std::min(std::max(names, header->sectionSize(kNameColumn)), room));
    if (width != header->sectionSize(kNameColumn))
        header->resizeSection(kNameColumn, width);
    return names - room;
}

// The side bar of places is as wide as its widest name.
void FitSideBar(QFileDialog* dialog)
{
    auto* bar = dialog->findChild<QListView*>(QStringLiteral("sidebar"));
    auto* splitter = dialog->findChild<QSplitter*>(QStringLiteral("splitter"));
    if (!bar || !splitter || splitter->count() < 2 || splitter->widget(0) != bar)
        return;
    int need = static_cast<QAbstractItemView*>(bar)->sizeHintForColumn(0) + 2 * bar->frameWidth() + kTextSlack;
    if (bar->verticalScrollBar()->isVisible())
        need += bar->verticalScrollBar()->width();
    QList<int> sizes = splitter->sizes();
    if (sizes[0] >= need)
        return;
    sizes[1] = std::max(0, sizes[1] - (need - sizes[0]));
    sizes[0] = need;
    splitter->setSizes(sizes);
}

// Fits a file dialog when it shows and again whenever its list has changed (a folder read, the kinds of its files
// learnt a moment later), once the changes of a moment are in. The dialog grows by what its list lacks for its columns
// with every name whole, as far as the screen allows: as it shows, before the window system puts it on the screen, for
// the folder it opens on, whose names and kinds it reads for that, and again when a folder it goes to needs more; where
// the screen is too narrow, the names give way. A size the user gives the dialog stays while its list needs no more.
class FileDialogFit : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            if (auto* dialog = qobject_cast<QFileDialog*>(watched)) {
                dialog->setProperty(kGrownFor, QVariant());
                Fit(dialog);
                Follow(dialog);
                Later(dialog);
            }
        } else if (event->type() == QEvent::Resize) {
            // The list's room changed (the dialog grown, the window manager's answer to it, the user): the names take
            // what the other columns leave them.
            if (QFileDialog* dialog = ListOwner(watched))
                Later(dialog);
        }
        return false;
    }

private:
    static constexpr const char* kFollowed = "sxFitFollowed";
    static constexpr const char* kPending = "sxFitPending";
    static constexpr const char* kGrownFor = "sxFitGrownFor";

    static void Fit(QFileDialog* dialog)
    {
        FitSideBar(dialog);
        const int lacking = FitFileColumns(dialog);
        // Grown for what its list lacked, the dialog grows again only when the list lacks more: the user may have
        // made it narrower.
        const int need = dialog->width() + lacking;
        if (lacking > 0 && need > dialog->property(kGrownFor).toInt())
            Grow(dialog, lacking);
        dialog->setProperty(kGrownFor, std::max(need, dialog->property(kGrownFor).toInt()));
    }

    // The width of the dialog's frame: the window manager's, once it framed the dialog; before, that of the window
    // the dialog stands over, which the same window manager framed.
    static int FrameWidth(const QFileDialog* dialog)
    {
        const int own = dialog->frameGeometry().width() - dialog->width();
        const QWidget* owner = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
        if (own > 0 || !owner || !owner->isVisible())
            return own;
        return std::max(0, owner->frameGeometry().width() - owner->width());
    }

    // The dialog's layout shares the growth among its columns: it grows until the list has what it lacks, or as wide as
    // the screen. One on the screen stays inside it.
    static void Grow(QFileDialog* dialog, int lacking)
    {
        const QScreen* screen = dialog->screen();
        if (!screen || !dialog->layout())
            return;
        const QRect available = screen->availableGeometry();
        for (int step = 0; step < 4 && lacking > 0; ++step) {
            const int room = available.width() - FrameWidth(dialog) - dialog->width();
            if (room <= 0)
                break;
            dialog->resize(dialog->width() + std::min(lacking, room), dialog->height());
            dialog->layout()->activate();
            lacking = FitFileColumns(dialog);
        }
        const QRect frame = dialog->frameGeometry();
        if (dialog->isVisible() && frame.right() > available.right())
            dialog->move(std::max(available.left(), dialog->x() - (frame.right() - available.right())), dialog->y());
    }

    // The file dialog whose list's viewport this is, else null.
    static QFileDialog* ListOwner(QObject* watched)
    {
        auto* viewport = qobject_cast<QWidget*>(watched);
        auto* list = viewport ? qobject_cast<QTreeView*>(viewport->parentWidget()) : nullptr;
        if (!list || list->viewport() != viewport || list->objectName() != QLatin1String("treeView"))
            return nullptr;
        return qobject_cast<QFileDialog*>(list->window());
    }

    static void Later(QFileDialog* dialog)
    {
        if (dialog->property(kPending).toBool())
            return;
        dialog->setProperty(kPending, true);
        QTimer::singleShot(0, dialog, [dialog] {
            dialog->setProperty(kPending, QVariant());
            if (dialog->isVisible())
                Fit(dialog);
        });
    }

    static void Follow(QFileDialog* dialog)
    {
        if (dialog->property(kFollowed).toBool())
            return;
        auto* model = dialog->findChild<QFileSystemModel*>();
        if (!model)
            return;
        dialog->setProperty(kFollowed, true);
        const auto later = [dialog] { Later(dialog); };
        QObject::connect(model, &QFileSystemModel::directoryLoaded, dialog, later);
        QObject::connect(model, &QAbstractItemModel::rowsInserted, dialog, later);
        QObject::connect(model, &QAbstractItemModel::dataChanged, dialog, later);
    }
};

} // namespace

void FitFileDialogs()
{
    static QPointer<FileDialogFit> filter;
    if (filter || !QCoreApplication::instance())
        return;
    filter = new FileDialogFit(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(filter);
}

int TextFitWidth(QWidget* control)
{
    if (!control)
        return 0;
    if (auto* source = dynamic_cast<WidestTextSource*>(control)) {
        const QString text = source->WidestText();
        if (auto* box = qobject_cast<QComboBox*>(control))
            return ComboWidth(box, text, false);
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
    // A list to choose from shows any of its items; a box the user types into holds free text, which scrolls.
    if (auto* box = qobject_cast<QComboBox*>(control))
        return box->isEditable() ? 0 : WidestItemWidth(box);
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(control))
        return spin->sizeHint().width();
    return 0;
}

void FitTexts(QWidget* window)
{
    if (!window || !window->isWindow())
        return;
    // Widths first: the height a layout needs follows from the widths it was given.
    for (const bool down : {false, true}) {
        TextFitter fitter(down);
        const int need = fitter.Need(window);
        if (need > Length(window, down)) {
            const bool fixed = window->minimumSize() == window->maximumSize();
            AllowLength(window, need, down);
            ResizeNow(window, need, down);
            if (fixed)
                window->setFixedSize(window->size());
        }
        fitter.Apply(window);
    }
}
