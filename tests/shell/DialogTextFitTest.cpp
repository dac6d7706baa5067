// Every dialog of the program, opened as a user opens it with the main window as its owner, shows each text whole:
// no label, caption, group title, tab title, column header, list item or number field of it is narrower or lower than
// its text in the font in use (a number field is measured with its widest value, a drop-down list with every item it
// offers), and the labels the curves and rulers draw themselves lie inside them, none over another. Every control lies
// inside its parent and no two controls of one parent overlap. The dialogs come from every menu entry that opens one
// (the effect pages among them) with a sound open, a selection, a clip and a cue, from the commands that have only a
// key, from the dialogs they open in turn (the colour dialog and the folder chooser with the buttons that open them),
// and the message box of every kind; each of them must open. Each is closed again as it came. A picture of every
// dialog goes to the shot folder for a person to look at. The same test runs again at twice the scale
// (QT_SCALE_FACTOR=2, shell.DialogTextFitTestAtScale2).
//
// The same walk reads where each dialog puts the keyboard focus: a dialog with a text field starts in the first one
// of its tab order, so that what the user types lands there.
//
// The rulers the visuals draw in the control window's panes are looked at the same way: every visual that has rulers,
// with them shown, in every pane that offers it, at the control window's first-start size and at a large one, with
// sounds at 8 kHz, 44.1 kHz and 96 kHz for the rulers that follow the rate. Each label lies whole inside its room, none
// runs into another or stands over a tick, and a vertical ruler's labels stay beside it, none down in the row below.
#include "ShellFixtures.h"

#include "components/Action.h"
#include "components/FrameFolder.h"
#include "display/WaveView.h"
#include "engine/AudioEditor.h"
#include "engine/Texts.h"
#include "formats/AudioManager.h"
#include "formats/AudioPage.h"
#include "formats/FormatTexts.h"
#include "pages/formats/FormAssociateFormat.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Form.h"
#include "platform/ui/TextFit.h"
#include "plugins/PluginManager.h"
#include "shell/control/ControlView.h"
#include "shell/options/FormColour.h"
#include "shell/options/FormFootPedal.h"
#include "shell/options/FormStartupOptions.h"
#include "shell/startup/FormShutdown.h"
#include "tests/support/ModalAnswer.h"
#include "tools/batch/FormAddEdit.h"
#include "tools/batch/FormBatch.h"
#include "tools/batch/FormBatchProgress.h"
#include "tools/batch/FormFilePattern.h"
#include "tools/cd/FormCDSaveTracks.h"
#include "tools/chains/FormChain.h"
#include "tools/cues/FormAutoCue.h"
#include "tools/dialogs/FormFileFormat.h"
#include "tools/dialogs/FormInformation.h"
#include "tools/expression/FormExpression.h"
#include "tools/net/FormCDDB.h"
#include "tools/net/FormHTTP.h"
#include "visuals/FrequencyVisuals.h"
#include "visuals/LevelVisuals.h"
#include "visuals/VisualCatalogue.h"
#include "visuals/VisualWindow.h"

#include <QAbstractItemDelegate>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionGroupBox>
#include <QStyleOptionViewItem>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTextBlock>
#include <QTextDocumentFragment>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <climits>
#include <cmath>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <set>

using namespace ShellTest;

namespace {

// A rectangle as its edges: "left..right x top..bottom".
QString Edges(const QRect& r)
{
    return QStringLiteral("%1..%2 x %3..%4")
        .arg(r.left())
        .arg(r.left() + r.width())
        .arg(r.top())
        .arg(r.top() + r.height());
}

QString Describe(const QWidget* w)
{
    QString name = QString::fromLatin1(w->metaObject()->className());
    if (!w->objectName().isEmpty())
        name += QLatin1Char(' ') + w->objectName();
    return name;
}

// What one control shows and the room it has for it, measured as the style draws it: the width and the height of its
// text, the items of its list, its tab titles and column headers, the texts it draws itself.
class CutFinder {
public:
    explicit CutFinder(std::vector<std::string>& cuts) : cuts_(cuts) {}

    // Every control of the window that is shown, each page of its tab controls in turn.
    void Window(QWidget* window)
    {
        Below(window, window);
        for (QTabWidget* tabs : window->findChildren<QTabWidget*>()) {
            if (!tabs->isVisibleTo(window))
                continue;
            Tabs(tabs->tabBar());
            const int current = tabs->currentIndex();
            for (int i = 0; i < tabs->count(); ++i) {
                tabs->setCurrentIndex(i);
                Below(tabs->widget(i), window);
            }
            tabs->setCurrentIndex(current);
        }
    }

private:
    void Below(QWidget* parent, QWidget* window)
    {
        std::vector<QWidget*> shown;
        for (QObject* child : parent->children()) {
            auto* w = qobject_cast<QWidget*>(child);
            if (!w || w->isWindow() || !w->isVisibleTo(window))
                continue;
            shown.push_back(w);
            if (qobject_cast<QTabWidget*>(w))
                continue;
            Control(w);
            if (!qobject_cast<QAbstractScrollArea*>(w) && !qobject_cast<QComboBox*>(w) &&
                !qobject_cast<QAbstractSpinBox*>(w) && !qobject_cast<QTabBar*>(w))
                Below(w, window);
        }
        Placed(parent, shown);
    }

    // The controls of one parent each lie whole inside it, and no two of them overlap: neither is cut by the edge of
    // its parent or hidden under its neighbour.
    void Placed(QWidget* parent, const std::vector<QWidget*>& shown)
    {
        for (size_t i = 0; i < shown.size(); ++i) {
            const QRect r = shown[i]->geometry();
            if (!parent->rect().contains(r))
                cuts_.push_back((Describe(shown[i]) + QStringLiteral(" at %1 stands out of %2 (%3)")
                                                          .arg(Edges(r), Describe(parent), Edges(parent->rect())))
                                    .toStdString());
            for (size_t j = 0; j < i; ++j)
                if (shown[j]->geometry().intersects(r))
                    cuts_.push_back((Describe(shown[j]) +
                                     QStringLiteral(" at %1 and ").arg(Edges(shown[j]->geometry())) +
                                     Describe(shown[i]) + QStringLiteral(" at %1 overlap").arg(Edges(r)))
                                        .toStdString());
        }
    }

    void Control(QWidget* w)
    {
        if (auto* source = dynamic_cast<DrawnTextSource*>(w))
            Drawn(w, source->DrawnTexts());
        if (auto* label = qobject_cast<QLabel*>(w))
            Label(label);
        else if (auto* button = qobject_cast<QPushButton*>(w))
            Button(button);
        else if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w))
            Box(static_cast<QAbstractButton*>(w));
        else if (auto* group = qobject_cast<QGroupBox*>(w))
            Group(group);
        else if (auto* box = qobject_cast<QComboBox*>(w))
            Combo(box);
        else if (auto* edit = qobject_cast<QLineEdit*>(w))
            Edit(edit);
        else if (auto* spin = qobject_cast<QAbstractSpinBox*>(w)) {
            if (auto* inner = spin->findChild<QLineEdit*>())
                Edit(inner);
        } else if (auto* bar = qobject_cast<QTabBar*>(w))
            Tabs(bar);
        else if (auto* view = qobject_cast<QAbstractItemView*>(w))
            Items(view);
        else if (auto* text = qobject_cast<QPlainTextEdit*>(w))
            Lines(text);
    }

    void Label(QLabel* label)
    {
        if (label->wordWrap() || label->text().isEmpty())
            return;
        QString text = label->text();
        if (label->textFormat() != Qt::PlainText && Qt::mightBeRichText(text))
            text = QTextDocumentFragment::fromHtml(text).toPlainText();
        const int flags = label->buddy() ? Qt::TextShowMnemonic : 0;
        const QSize need = label->fontMetrics().size(flags, text);
        const QRect room =
            label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(), -label->margin());
        Wide(label, text, need.width(), room.width());
        Inked(label, text, room.height(), label->alignment());
    }

    void Button(QPushButton* button)
    {
        if (button->text().isEmpty())
            return;
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        const QRect contents = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        const int icon = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
        Wide(button, button->text(), Shown(button, button->text()) + icon, contents.width());
        Inked(button, button->text(), contents.height());
    }

    void Box(QAbstractButton* box)
    {
        const bool check = qobject_cast<QCheckBox*>(box);
        const QStyle* style = box->style();
        const int indicator =
            style->pixelMetric(check ? QStyle::PM_IndicatorHeight : QStyle::PM_ExclusiveIndicatorHeight, nullptr, box);
        const QString text = box->text().isEmpty() ? QStringLiteral("(indicator)") : box->text();
        Tall(box, text, indicator, box->height());
        if (box->text().isEmpty())
            return;
        QStyleOptionButton option;
        option.initFrom(box);
        option.text = box->text();
        const QRect contents =
            style->subElementRect(check ? QStyle::SE_CheckBoxContents : QStyle::SE_RadioButtonContents, &option, box);
        Wide(box, box->text(), Shown(box, box->text()), contents.width());
        Inked(box, box->text(), contents.height());
    }

    void Group(QGroupBox* group)
    {
        if (group->title().isEmpty())
            return;
        QStyleOptionGroupBox option;
        option.initFrom(group);
        option.text = group->title();
        option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        const QRect label =
            group->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group);
        Wide(group, group->title(), Shown(group, group->title()), group->width() - 2 * std::max(label.left(), 0));
        Tall(group, group->title(), label.top() + label.height(), group->height());
    }

    void Combo(QComboBox* box)
    {
        int room = 0, height = 0;
        if (QLineEdit* edit = box->lineEdit()) {
            room = EditRoom(edit).width();
            height = EditRoom(edit).height();
        } else {
            QStyleOptionComboBox option;
            option.initFrom(box);
            const QRect field =
                box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box);
            room = field.width();
            height = field.height();
        }
        Inked(box, box->currentText().isEmpty() ? QStringLiteral("0") : box->currentText(), height);
        // A number field any value of its range; a list to choose from every item it offers, as each shows when
        // chosen. A box the user types a name into holds free text.
        if (auto* source = dynamic_cast<WidestTextSource*>(box)) {
            Wide(box, source->WidestText(), Shown(box, source->WidestText()), room);
            return;
        }
        if (box->isEditable())
            return;
        // A file dialog's list of types grows with the dialog, and names every extension of a type: the chosen one
        // shows whole as far as the dialog is wide, every one in the list it drops down.
        const bool types = box->objectName() == QStringLiteral("fileTypeCombo");
        int arrow = 0;
        if (types) {
            Wide(box, box->currentText(), Shown(box, box->currentText()), room);
            // The list as wide as the box would have to be for an item (its text, frame and arrow).
            arrow = box->width() - room;
            box->showPopup();
            room = box->view()->window()->width();
        }
        // No list is wider than the screen.
        const int widest = types && box->screen() ? box->screen()->availableGeometry().width() : QWIDGETSIZE_MAX;
        for (int i = 0; i < box->count(); ++i) {
            const QString text = box->itemText(i);
            const int icon = box->itemIcon(i).isNull() ? 0 : box->iconSize().width() + 4;
            Wide(box, text, std::min(Shown(box, text) + icon + arrow, widest), room);
        }
        if (types)
            box->hidePopup();
    }

    void Edit(QLineEdit* edit)
    {
        const QRect room = EditRoom(edit);
        Inked(edit, edit->text().isEmpty() ? QStringLiteral("0") : edit->text(), room.height());
        if (auto* source = dynamic_cast<WidestTextSource*>(edit))
            Wide(edit, source->WidestText(), Shown(edit, source->WidestText()), room.width());
    }

    // Each tab shows its title whole, and every tab is on the bar (none hidden behind scroll buttons).
    void Tabs(QTabBar* bar)
    {
        const QStyle* style = bar->style();
        const int hSpace = style->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, bar);
        const int vSpace = style->pixelMetric(QStyle::PM_TabBarTabVSpace, nullptr, bar);
        for (int i = 0; i < bar->count(); ++i) {
            if (!bar->isTabVisible(i))
                continue;
            const QString text = bar->tabText(i);
            const QRect tab = bar->tabRect(i);
            const int icon = bar->tabIcon(i).isNull() ? 0 : bar->iconSize().width() + 4;
            Wide(bar, text, Shown(bar, text) + icon + hSpace, tab.width());
            Inked(bar, text, tab.height() - vSpace / 2);
            Wide(bar, text + QStringLiteral(" (on the bar)"), tab.x() + tab.width(), bar->width());
        }
    }

    // The column headers of a report, and what its rows show: each cell as wide as its item draws it, each item of
    // a plain list inside the list's width. The names of a file dialog's files are the user's: they scroll.
    void Items(QAbstractItemView* view)
    {
        QHeaderView* header = nullptr;
        if (auto* tree = qobject_cast<QTreeView*>(view))
            header = tree->header();
        else if (auto* table = qobject_cast<QTableView*>(view))
            header = table->horizontalHeader();
        QAbstractItemModel* model = view->model();
        if (!model)
            return;
        if (header && !header->isHidden())
            Headers(header, model);
        if (view->objectName() == QStringLiteral("listView") && qobject_cast<QFileDialog*>(view->window()))
            return; // the file dialog's list mode: names only
        const bool list = !header && !qobject_cast<QTableView*>(view);
        const bool fileList = header && qobject_cast<QFileDialog*>(view->window());
        const QModelIndex root = view->rootIndex();
        const int rows = std::min(model->rowCount(root), 200);
        const int columns = model->columnCount(root);
        for (int row = 0; row < rows; ++row)
            for (int column = fileList ? 1 : 0; column < columns; ++column) {
                if (header && header->isSectionHidden(column))
                    continue;
                const QModelIndex index = model->index(row, column, root);
                const QString text = index.data(Qt::DisplayRole).toString();
                const QRect cell = view->visualRect(index);
                if (text.isEmpty() || cell.isEmpty())
                    continue;
                const QSize need = ItemSize(view, index, cell);
                const int room = list ? view->viewport()->width() - cell.x() : cell.width();
                Wide(view, text, need.width(), room);
                Tall(view, text, need.height(), cell.height());
            }
    }

    // The size an item takes as its view draws it in a cell (a view that wraps its texts wraps them to the cell).
    static QSize ItemSize(QAbstractItemView* view, const QModelIndex& index, const QRect& cell)
    {
        const int small = view->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, view);
        QStyleOptionViewItem option;
        option.initFrom(view);
        option.font = view->font();
        option.decorationSize = view->iconSize().isValid() ? view->iconSize() : QSize(small, small);
        option.rect = cell;
        const auto* tree = qobject_cast<QTreeView*>(view);
        const auto* table = qobject_cast<QTableView*>(view);
        if ((tree && tree->wordWrap()) || (table && table->wordWrap()))
            option.features |= QStyleOptionViewItem::WrapText;
        return view->itemDelegateForIndex(index)->sizeHint(option, index);
    }

    void Headers(QHeaderView* header, QAbstractItemModel* model)
    {
        const QStyle* style = header->style();
        const int margin = style->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
        const int mark = style->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, header);
        for (int section = 0; section < header->count(); ++section) {
            if (header->isSectionHidden(section))
                continue;
            const QString text = model->headerData(section, header->orientation()).toString();
            if (text.isEmpty())
                continue;
            int need = Shown(header, text) + 2 * margin;
            if (header->isSortIndicatorShown() && header->sortIndicatorSection() == section)
                need += mark + margin;
            Wide(header, text, need, header->sectionSize(section));
            Inked(header, text, header->height());
        }
    }

    // A text the user only reads, shown line by line: each line whole.
    void Lines(QPlainTextEdit* text)
    {
        if (!text->isReadOnly() || text->lineWrapMode() != QPlainTextEdit::NoWrap)
            return;
        const int margin = static_cast<int>(std::ceil(2 * text->document()->documentMargin()));
        for (QTextBlock block = text->document()->begin(); block.isValid(); block = block.next())
            Wide(text, block.text(), text->fontMetrics().horizontalAdvance(block.text()) + margin,
                 text->viewport()->width());
    }

    // The texts a control drew itself (a curve's axis labels, a ruler's) each inside the part of it they may take, and
    // none over another.
    void Drawn(QWidget* w, const std::vector<DrawnText>& texts)
    {
        for (size_t i = 0; i < texts.size(); ++i) {
            const DrawnText& t = texts[i];
            if (!t.room.contains(t.rect))
                cuts_.push_back(
                    (Describe(w) +
                     QStringLiteral(" draws \"%1\" at %2, outside %3").arg(t.text, Edges(t.rect), Edges(t.room)))
                        .toStdString());
            for (size_t j = 0; j < i; ++j)
                if (texts[j].rect.intersects(t.rect))
                    cuts_.push_back((Describe(w) + QStringLiteral(" draws \"%1\" at %2 over \"%3\" at %4")
                                                       .arg(t.text, Edges(t.rect), texts[j].text, Edges(texts[j].rect)))
                                        .toStdString());
        }
    }

    static int Shown(QWidget* w, const QString& text)
    {
        return w->fontMetrics().size(Qt::TextShowMnemonic, text).width();
    }
    // The ink of a text drawn in a room `height` pixels high, as the styles draw labels and captions (the box of its
    // lines placed as aligned, centred by default; it may stand out of the room by its empty leading) stays inside the
    // room: a text in a control a little lower than its line is whole, one in a squeezed control is not.
    void Inked(QWidget* w, const QString& text, int height, Qt::Alignment alignment = Qt::AlignVCenter)
    {
        QString plain = text;
        plain.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
        plain.remove(QLatin1Char('&'));
        plain.replace(QStringLiteral("\x01"), QStringLiteral("&"));
        const QStringList lines = plain.split(QLatin1Char('\n'));
        const QFontMetrics metrics = w->fontMetrics();
        const int box = metrics.height() + static_cast<int>(lines.size() - 1) * metrics.lineSpacing();
        int top = static_cast<int>(std::floor((height - box) / 2.0));
        if (alignment & Qt::AlignTop)
            top = 0;
        else if (alignment & Qt::AlignBottom)
            top = height - box;
        const QRect first = metrics.tightBoundingRect(lines.front());
        const QRect last = metrics.tightBoundingRect(lines.back());
        const int inkTop = top + metrics.ascent() + first.top();
        const int inkBottom =
            top + static_cast<int>(lines.size() - 1) * metrics.lineSpacing() + metrics.ascent() + last.bottom() + 1;
        if (plain.trimmed().isEmpty() || (inkTop >= 0 && inkBottom <= height))
            return;
        cuts_.push_back(Describe(w).toStdString() + " \"" + text.toStdString() + "\" inks rows " +
                        std::to_string(inkTop) + ".." + std::to_string(inkBottom) + ", has 0.." +
                        std::to_string(height));
    }

    // Where a line edit draws its text: inside its frame, two pixels in from either side.
    static QRect EditRoom(QLineEdit* edit)
    {
        const int frame =
            edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, edit) : 0;
        const QMargins margins = edit->textMargins();
        const QRect contents = edit->contentsRect();
        return QRect(0, 0, contents.width() - 2 * frame - 4 - margins.left() - margins.right(),
                     contents.height() - 2 * frame - margins.top() - margins.bottom());
    }

    void Wide(QWidget* w, const QString& text, int needed, int room) { Check(w, text, needed, room, " px"); }
    void Tall(QWidget* w, const QString& text, int needed, int room) { Check(w, text, needed, room, " px tall"); }

    void Check(QWidget* w, const QString& text, int needed, int room, const char* unit)
    {
        if (text.isEmpty() || needed <= room)
            return;
        cuts_.push_back(Describe(w).toStdString() + " \"" + text.toStdString() + "\" needs " + std::to_string(needed) +
                        unit + ", has " + std::to_string(room));
    }

    std::vector<std::string>& cuts_;
};

// What the walk saw: the dialogs in order, the texts each cuts, where each put the focus.
struct DialogsSeen {
    std::vector<std::string> Opened;
    std::map<std::string, std::vector<std::string>> Cuts;
    std::set<std::string> Classes;
    // Commands and windows that were to open a dialog and opened none.
    std::vector<std::string> OpenedNothing;
    // Dialogs with a text field, and those of them whose focus is elsewhere.
    int WithTextField = 0;
    std::vector<std::string> FocusElsewhere;
};

// Looks at every dialog as it shows: notes its cut texts and its focus and keeps a picture, then closes it, as often
// as it takes.
class DialogWalker : public QObject {
public:
    explicit DialogWalker(DialogsSeen& seen) : seen_(seen)
    {
        qApp->installEventFilter(this);
        closer_.setInterval(100);
        connect(&closer_, &QTimer::timeout, this, [this] { CloseSeen(); });
        closer_.start();
        QDir().mkpath(Folder());
    }
    ~DialogWalker() override { qApp->removeEventFilter(this); }

    // Whether every dialog that has shown has been looked at.
    bool Idle() const { return pending_ == 0; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Show)
            return false;
        auto* w = qobject_cast<QWidget*>(watched);
        if (!w || !w->isWindow() || !qobject_cast<QDialog*>(w) || w->property(kLookedAt).toBool())
            return false;
        w->setProperty(kLookedAt, true);
        // Once the show is over: the fit runs in the show itself.
        ++pending_;
        QTimer::singleShot(0, this, [this, window = QPointer<QWidget>(w)] {
            if (window)
                Look(window);
            --pending_;
        });
        return false;
    }

private:
    static constexpr const char* kLookedAt = "sxLookedAt";

    // The pictures of a run at another scale (QT_SCALE_FACTOR) go to a folder of their own.
    static QString Folder()
    {
        const qreal scale = qApp->devicePixelRatio();
        return QStringLiteral(SX_SHOT_FOLDER "/dialogs") + (scale == 1 ? QString() : QStringLiteral("-x%1").arg(scale));
    }

    void Look(QWidget* window)
    {
        const std::string name =
            std::string(window->metaObject()->className()) + " " + window->windowTitle().toStdString();
        seen_.Opened.push_back(name);
        seen_.Classes.insert(window->metaObject()->className());
        Focus(window, name);
        QString file = QString::fromStdString(name);
        file.replace(QRegularExpression(QStringLiteral("[/\\\\:*?\"<>| ]+")), QStringLiteral("_"));
        // The picture first: the controls that draw themselves know what they drew once they have painted.
        QPixmap shot = window->grab();
        std::vector<std::string> cuts;
        CutFinder(cuts).Window(window);
        // A file dialog fills its list while it shows, and learns the kinds of the files a moment later: what it
        // shows is looked at once it holds the folder (or after twenty seconds, when it never does).
        if (auto* files = qobject_cast<QFileDialog*>(window)) {
            const QPointer<QFileDialog> alive(files);
            auto* list = files->findChild<QTreeView*>(QStringLiteral("treeView"));
            (void)QTest::qWaitFor(
                [&] {
                    if (!alive)
                        return true;
                    cuts.clear();
                    CutFinder(cuts).Window(window);
                    return cuts.empty() && list && list->model()->rowCount(list->rootIndex()) > 0;
                },
                20000);
            if (!alive)
                return;
            shot = window->grab();
        }
        seen_.Cuts[name] = cuts;
        shot.save(QStringLiteral("%1/%2-%3.png").arg(Folder()).arg(++shots_, 3, 10, QLatin1Char('0')).arg(file));
        // A progress window goes when its work is done: the dialog it leads to is the one to look at.
        if (window->inherits("TProgressForm"))
            return;
        OpenInner(window);
        closing_.push_back(window);
        Close(window);
    }

    // The dialogs that a dialog opens with its own buttons, each pressed as a user presses it: the colour dialog of the
    // colour options, and the folder chooser of the first folder field met (every folder field opens the same one).
    void OpenInner(QWidget* window)
    {
        if (auto* colours = qobject_cast<TColourForm*>(window))
            PressFor(window, colours->Colour, "the colour dialog");
        if (folderChooserOpened_)
            return;
        for (TFolderFrame* frame : window->findChildren<TFolderFrame*>()) {
            if (!frame->isVisibleTo(window))
                continue;
            folderChooserOpened_ = true;
            // A folder that holds folders, so that the chooser has a list to show.
            const std::string folder = SxTest::ScratchPath("chooser");
            std::filesystem::create_directories(folder + "/录音");
            frame->Folder->setText(QString::fromStdString(folder));
            PressFor(window, frame->Browse, "the folder chooser");
            return;
        }
    }

    // Presses button of window and notes when that opened nothing.
    void PressFor(QWidget* window, QWidget* button, const char* what)
    {
        const size_t before = seen_.Opened.size();
        QTest::mouseClick(button, Qt::LeftButton);
        if (seen_.Opened.size() == before)
            seen_.OpenedNothing.push_back(std::string(what) + " from " + window->metaObject()->className());
    }

    // Where the keys go once the dialog is active: into its first text field, when it has one. Qt's colour dialog is
    // left as Qt makes it: a colour is picked from its wells first, its number fields only refine it.
    void Focus(QWidget* window, const std::string& name)
    {
        QWidget* first = FirstTextField(window);
        if (!first || qobject_cast<QColorDialog*>(window))
            return;
        ++seen_.WithTextField;
        WaitForFocusIn(*window);
        QWidget* focus = QApplication::focusWidget();
        if (!focus || focus->window() != window)
            focus = window->focusWidget();
        if (focus && (focus == first || first->isAncestorOf(focus) || focus->isAncestorOf(first)))
            return;
        seen_.FocusElsewhere.push_back(name + ": the focus is on " +
                                       (focus ? Describe(focus).toStdString() : std::string("nothing")) +
                                       ", the first text field is " + Describe(first).toStdString());
    }

    static void Close(QWidget* window)
    {
        if (auto* dialog = qobject_cast<QDialog*>(window))
            dialog->reject();
    }

    // A dialog that stays after its Cancel (it asked something first) is hidden: its modal loop ends with Cancel.
    void CloseSeen()
    {
        for (auto it = closing_.begin(); it != closing_.end();) {
            if (!*it || !(*it)->isVisible()) {
                if (*it)
                    (*it)->setProperty(kLookedAt, QVariant());
                it = closing_.erase(it);
                continue;
            }
            (*it)->hide();
            ++it;
        }
    }

    DialogsSeen& seen_;
    bool folderChooserOpened_ = false;
    std::vector<QPointer<QWidget>> closing_;
    QTimer closer_;
    int shots_ = 0;
    int pending_ = 0; // dialogs shown and not looked at yet
};

// Two seconds of stereo noise at that rate, made by sox once.
std::string SoundFile(int rate = 44100)
{
    const std::string path =
        SxTest::ScratchPath(rate == 44100 ? std::string("fit.wav") : "fit-" + std::to_string(rate) + ".wav");
    if (!std::filesystem::exists(path)) {
        EXPECT_TRUE(SxTest::Shell("sox -n -r " + std::to_string(rate) + " -c 2 -b 16 " + SxTest::Quote(path) +
                                  " synth 2 whitenoise vol 0.3"));
    }
    return path;
}

// Every entry of the menus (submenus included, filled as they are when they open) that opens a dialog: its caption
// ends in "...".
void DialogEntries(const QList<QAction*>& entries, std::vector<QAction*>& out)
{
    for (QAction* a : entries) {
        if (a->isSeparator())
            continue;
        if (QMenu* sub = a->menu()) {
            emit sub->aboutToShow();
            DialogEntries(sub->actions(), out);
        } else if (a->text().endsWith(QStringLiteral("..."))) {
            out.push_back(a);
        }
    }
}

// Opens every dialog of the program once, as a user does, with the main window as the owner.
DialogsSeen WalkEveryDialog()
{
    DialogsSeen seen;
    ScriptedMessageSink messages;
    messages.DefaultAnswer = mrCancel;
    MainProgram program;
    TWaveView* w = program.Open(SoundFile());
    if (!w)
        return seen;
    // A selection, a clip and a cue: every command that needs one is enabled.
    w->SetSelection(4410, 44100, true);
    EXPECT_TRUE(program.Action("EditCopy")->Execute());
    EXPECT_TRUE(program.Action("EditCueDrop")->Execute());
    w->SetSelection(4410, 44100, true);
    program.form->UpdateActions();

    // As the program's start-up does.
    FitFileDialogs();
    DialogWalker walker(seen);
    // Runs open and notes when it opened nothing.
    auto expectDialog = [&seen](const std::string& name, const std::function<void()>& open) {
        const size_t before = seen.Opened.size();
        open();
        if (seen.Opened.size() == before)
            seen.OpenedNothing.push_back(name);
    };
    std::vector<QAction*> entries;
    DialogEntries(program.form->menuBar()->actions(), entries);
    EXPECT_GE(entries.size(), 50u);
    auto run = [&](QAction* a, const QString& name) {
        program.form->UpdateActions();
        std::cerr << "-- " << name.toStdString() << std::endl;
        expectDialog(name.toStdString() + (a->isEnabled() ? "" : " (disabled)"), [a, &walker] {
            if (a->isEnabled())
                a->trigger();
            // A window that does not block shows during the command and is looked at once the command is over.
            EXPECT_TRUE(QTest::qWaitFor([&] { return walker.Idle(); }, 60000));
        });
    };
    for (QAction* a : entries)
        run(a, a->text());
    // The commands that have a key and no menu entry.
    for (const char* name : {"NavigationSetCursor"})
        run(program.Action(name), QString::fromLatin1(name));

    // The settings of every visual that has some, as the control window's pane menu opens them.
    TControlView* control = program.form->Control();
    for (int i = 0; i < BuiltinVisualCount; ++i) {
        control->SetPaneVisual(0, MakePluginLocation(BuiltinModuleName, BuiltinVisualName(i)), false);
        control->SetupVisualPopup(0, ~0);
        const bool settings = BuiltinVisualFlags(i) & Svp::VisualHasSettings;
        const size_t before = seen.Opened.size();
        control->VisualPopupPropertiesClick();
        if ((seen.Opened.size() != before) != settings)
            seen.OpenedNothing.push_back(std::string("visual ") + BuiltinVisualName(i) +
                                         (settings ? "" : " (has no settings, yet opened a dialog)"));
    }
    // The settings of every file type that has some, as Save As and the raw format's choice open them.
    for (int type = static_cast<int>(FormatText::TypeWave); type <= static_cast<int>(FormatText::TypeExtendedAudio);
         ++type) {
        const char* typeName = GetFormatText(static_cast<FormatText>(type));
        PluginPtr<Sap::AudioFile> file(CurrentAudioManager()->CreateAudioFile(BuiltinModuleName, typeName));
        if (file && (file->GetAbilities() & Sbase::AbilityHasSettings))
            expectDialog(std::string("settings of ") + typeName, [&] {
                CurrentAudioSettingsEditor().EditAudioFileSettings(file.get(), program.form.get(), false);
            });
    }
    // The dialogs that the dialogs above open (the batch's, the CD reader's, the evaluator's, the control settings'),
    // and those that come at their own time (the update query's status, the shutdown countdown, the start-up
    // options), each with the main window as its owner.
    QWidget* owner = program.form.get();
    TEquationEdit equation(nullptr);
    uint32_t pedals = 0, startup = 0;
    const std::vector<std::function<std::unique_ptr<TForm>()>> inner = {
        [&] { return std::make_unique<TAddChainForm>(owner); },
        [&] { return std::make_unique<TAddEditForm>(owner); },
        [&] { return std::make_unique<TAddEffectForm>(owner, *program.form->Effects()); },
        [&] { return std::make_unique<TAddEvalPreset>(owner); },
        [&] { return std::make_unique<TAssociateFormatForm>(owner, nullptr); },
        [&] { return std::make_unique<TAutoCueForm>(owner, w->Sound()); },
        [&] { return std::make_unique<TCDIDForm>(owner); },
        [&] { return std::make_unique<TCDSaveTracksForm>(owner); },
        [&] { return std::make_unique<TCDSelectForm>(owner); },
        [&] { return std::make_unique<TEvaluatorButtonsForm>(owner, &equation); },
        [&] { return std::make_unique<TFileFormatForm>(owner, SoundFile()); },
        [&] { return std::make_unique<TFilePatternForm>(owner); },
        [&] { return std::make_unique<TFootPedalForm>(owner, &pedals, nullptr); },
        [&] { return std::make_unique<THTTPForm>(owner, "http://127.0.0.1:9/version.php", ""); },
        [&] { return std::make_unique<TShutdownForm>(owner); },
        [&] { return std::make_unique<TStartupOptionsForm>(owner, startup); },
    };
    for (const auto& make : inner) {
        std::unique_ptr<TForm> form = make();
        expectDialog(form->metaObject()->className(), [&] { form->ShowModal(); });
    }
    expectDialog("TBatchProgressForm", [&] {
        // A batch's progress goes when the batch is done.
        TBatchProgressForm progress(owner, 3, QStringLiteral("批处理"));
        progress.show();
        EXPECT_TRUE(QTest::qWaitFor([&] { return walker.Idle(); }, 60000));
        progress.hide();
    });
    // The program's message box, of every kind and with every set of buttons it is asked with.
    struct Box {
        std::string text;
        TMsgDlgType type;
        TMsgDlgButtons buttons;
        const char* help;
    };
    const std::string path = "/home/用户/音乐/现场录音/一个很长的文件夹名字/另一个文件夹/晚会的录音 第二部分.wav";
    const std::vector<Box> boxes = {
        {"当前用户的 Sonatrix 设置和预置没有找到。\n\n现在就要安装吗？", mtConfirmation, mbYesNoCancel,
         "CheckForUpdates.html"},
        {"\"晚会的录音.wav\" " + std::string(InterfaceText(Text::SaveChangesQuestion)), mtConfirmation,
         mbYes | mbNo | mbCancel | mbYesToAll | mbNoToAll, ""},
        {path + "\n" + InterfaceText(Text::CreateFolderQuestion), mtConfirmation, mbYes | mbNo, ""},
        {InterfaceText(Text::CannotCreateFolder), mtError, mbOK, ""},
        {"无法播放 " + path, mtError, mbOK | mbHelp, "PlaybackError.html"},
        {"磁盘已满。", mtError, mbAbort | mbRetry | mbIgnore, ""},
        {"这个操作不能撤消。要继续吗？", mtWarning, mbYesNo, ""},
        {"所有文件都已处理。", mtInformation, mbOKCancel, ""},
        {"Sonatrix", mtCustom, mbOK, ""},
    };
    for (const Box& box : boxes)
        expectDialog("MessageDlg " + box.text, [&box] {
            MessageSink* scripted = SetMessageSink(nullptr);
            MessageDlg(box.text, box.type, box.buttons, box.help);
            SetMessageSink(scripted);
        });
    std::string classes;
    for (const std::string& c : seen.Classes)
        classes += c + " ";
    std::cout << "dialogs looked at: " << seen.Opened.size() << " at scale " << qApp->devicePixelRatio()
              << "\nclasses: " << classes << "\n";
    return seen;
}

std::string Lines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    return text;
}

// The walk runs once for the tests that read it.
const DialogsSeen& EveryDialog()
{
    static const DialogsSeen seen = WalkEveryDialog();
    return seen;
}

TEST(DialogTextFit, EveryDialogShowsItsTextsWhole)
{
    const DialogsSeen& seen = EveryDialog();
    ASSERT_GE(seen.Opened.size(), 90u);
    std::vector<std::string> cuts;
    for (const auto& [dialog, texts] : seen.Cuts)
        for (const std::string& text : texts)
            cuts.push_back(dialog + ": " + text);
    EXPECT_TRUE(cuts.empty()) << Lines(cuts);
}

TEST(DialogTextFit, EveryDialogOpens)
{
    EXPECT_TRUE(EveryDialog().OpenedNothing.empty()) << Lines(EveryDialog().OpenedNothing);
}

TEST(DialogFocus, EveryDialogWithATextFieldStartsInItsFirstOne)
{
    const DialogsSeen& seen = EveryDialog();
    EXPECT_GE(seen.WithTextField, 40);
    EXPECT_TRUE(seen.FocusElsewhere.empty()) << Lines(seen.FocusElsewhere);
}

// File > 信息 on the sound, answered by answer once the dialog has the keyboard.
void FileInformation(MainProgram& program, const std::function<void(TInformationForm&)>& answer)
{
    bool shown = false;
    SxTest::AnswerModal<TInformationForm>([&](TInformationForm& form) {
        shown = true;
        EXPECT_TRUE(WaitForFocusIn(form));
        answer(form);
    });
    EXPECT_TRUE(program.Action("FileInformation")->Execute());
    EXPECT_TRUE(shown);
}

TEST(DialogFocus, TypingInFileInformationFillsTheTitle)
{
    MainProgram program;
    TWaveView* w = program.Open(SoundFile());
    ASSERT_NE(w, nullptr);
    ASSERT_FALSE(w->Sound().IsModified());
    // A space among the letters: on a button it would press it, and the rest would reach the sound window.
    const QString typed = QStringLiteral("Live at the Mill");
    FileInformation(program, [&](TInformationForm& form) {
        for (const QChar c : typed)
            QTest::keyClick(form.windowHandle(), c.toLatin1());
        QTest::mouseClick(form.ButtonOk, Qt::LeftButton);
    });
    const char* title = w->Sound().Info().Get(Sap::InfoTitle);
    EXPECT_EQ(std::string(title ? title : "(none)"), typed.toStdString());
    EXPECT_TRUE(w->Sound().IsModified());
    EXPECT_FALSE(program.form->Control()->IsPlaying());
}

// ---- the visuals' rulers ----

std::string Describe(const DrawnText& label)
{
    return "\"" + label.text.toStdString() + "\" at " + Edges(label.rect).toStdString();
}

// What is wrong with the rulers a pane of that size shows: a label outside its room or the pane, two labels that touch
// or overlap, a label over a tick, a label of a vertical ruler past the ruler's end ticks (down in the row of the
// ruler below it), and a label of `shown` that is not there.
std::vector<std::string> RulerFaults(const std::vector<DrawnRuler>& rulers, const QSize& pane,
                                     const std::vector<std::string>& shown)
{
    std::vector<std::string> faults;
    std::vector<const DrawnText*> labels;
    std::vector<QRect> ticks;
    for (const DrawnRuler& ruler : rulers) {
        int first = INT_MAX, last = INT_MIN;
        for (const QRect& tick : ruler.ticks) {
            first = std::min(first, tick.top());
            last = std::max(last, tick.top() + tick.height());
            ticks.push_back(tick);
        }
        for (const DrawnText& label : ruler.labels) {
            labels.push_back(&label);
            if (!label.room.contains(label.rect) || !QRect(QPoint(0, 0), pane).contains(label.rect))
                faults.push_back(Describe(label) + " stands out of its room " + Edges(label.room).toStdString());
            if (ruler.vertical && !ruler.ticks.empty() &&
                (label.rect.top() < first || label.rect.top() + label.rect.height() > last))
                faults.push_back(Describe(label) + " stands past its ruler's ends, rows " + std::to_string(first) +
                                 ".." + std::to_string(last));
        }
    }
    for (size_t i = 0; i < labels.size(); ++i) {
        for (size_t j = 0; j < i; ++j)
            if (labels[j]->rect.adjusted(-1, -1, 1, 1).intersects(labels[i]->rect))
                faults.push_back(Describe(*labels[i]) + " runs into " + Describe(*labels[j]));
        for (const QRect& tick : ticks)
            if (tick.intersects(labels[i]->rect)) {
                faults.push_back(Describe(*labels[i]) + " stands over the tick at " + Edges(tick).toStdString());
                break;
            }
    }
    for (const std::string& text : shown)
        if (std::none_of(labels.begin(), labels.end(),
                         [&](const DrawnText* label) { return label->text.toStdString() == text; }))
            faults.push_back("\"" + text + "\" is not shown");
    return faults;
}

// A visual with its rulers shown in one way, and the labels it must show in every pane that offers it.
struct RulerVisual {
    const char* name;
    const char* way;
    std::function<void(Svp::Visual&)> show;
    std::vector<std::string> shown;
};

std::vector<RulerVisual> RulerVisuals()
{
    const auto axes = [](bool logarithmic) {
        return [logarithmic](Svp::Visual& visual) {
            FrequencySettings s;
            s.axes = true;
            s.logarithmic = logarithmic;
            static_cast<FrequencyVisual&>(visual).Apply(s);
        };
    };
    const auto scale = [](Svp::Visual& visual) {
        LevelSettings s;
        s.showScale = true;
        static_cast<LevelVisual&>(visual).PostSettings(s);
    };
    return {
        {"频谱图", "linear", axes(false), {"0", "-100"}},
        {"频谱图", "logarithmic", axes(true), {"0", "-100"}},
        {"声谱图", "", axes(false), {}},
        {"瀑布", "linear", axes(false), {}},
        {"瀑布", "logarithmic", axes(true), {}},
        {"柱线", "", [](Svp::Visual&) {}, {"0", "-100"}},
        {"VU 音量表", "", scale, {}},
    };
}

int BuiltinIndex(const char* name)
{
    for (int i = 0; i < BuiltinVisualCount; ++i)
        if (std::string(BuiltinVisualName(i)) == name)
            return i;
    return -1;
}

TEST(VisualRulers, EveryVisualsRulersReadCleanlyInEveryPane)
{
    MainProgram program;
    TControlView* control = program.form->Control();
    ASSERT_NE(control, nullptr);
    // The test runs the frames itself.
    control->Visuals().Stop();
    const uint32_t paneBits[PaneCount] = {Svp::VisualStatusPane, Svp::VisualLevelPane, Svp::VisualLeftPane,
                                          Svp::VisualRightPane};
    const char* paneNames[PaneCount] = {"status", "level", "left", "right"};
    const QString folder =
        QStringLiteral(SX_SHOT_FOLDER "/visual-rulers") +
        (qApp->devicePixelRatio() == 1 ? QString() : QStringLiteral("-x%1").arg(qApp->devicePixelRatio()));
    QDir().mkpath(folder);
    std::vector<TWaveView*> sounds;
    for (const int rate : {8000, 44100, 96000})
        sounds.push_back(program.Open(SoundFile(rate)));
    ASSERT_TRUE(std::all_of(sounds.begin(), sounds.end(), [](TWaveView* w) { return w != nullptr; }));
    int looked = 0;
    // The size the control window starts with, then a large one.
    for (const QSize size : {QSize(), QSize(1400, 900)}) {
        if (size.isValid()) {
            control->resize(size);
            ASSERT_TRUE(QTest::qWaitFor([&] { return control->size() == size; }, 30000));
        }
        for (TWaveView* sound : sounds) {
            control->BindSound(sound);
            control->VisualizePosition(sound, sound->Sound().TotalLength() / 2);
            const int rate = static_cast<int>(sound->Sound().GetRate());
            for (const RulerVisual& v : RulerVisuals()) {
                const int index = BuiltinIndex(v.name);
                ASSERT_GE(index, 0) << v.name;
                for (int pane = 0; pane < PaneCount; ++pane) {
                    if (!(BuiltinVisualFlags(index) & paneBits[pane]))
                        continue;
                    VisualWindow* window = control->VisualWindows[static_cast<size_t>(pane)];
                    const std::string where = std::string(v.name) + (*v.way ? " " : "") + v.way + " in the " +
                                              paneNames[pane] + " pane at " + std::to_string(window->width()) + "x" +
                                              std::to_string(window->height()) + ", " + std::to_string(rate) + " Hz";
                    SCOPED_TRACE(where);
                    control->SetPaneVisual(pane, MakePluginLocation(BuiltinModuleName, v.name), false);
                    ASSERT_NE(window->Visual(), nullptr);
                    ASSERT_TRUE(QTest::qWaitFor([&] { return window->Shown(); }, 30000));
                    ASSERT_EQ(window->State().rate, rate);
                    v.show(*window->Visual());
                    // A frame takes the settings and draws the rulers; a second one draws no others.
                    control->Visuals().Compute();
                    control->Visuals().Compute();
                    control->Visuals().Blit();
                    const std::vector<DrawnRuler> rulers = window->Rulers();
                    for (const std::string& fault : RulerFaults(rulers, window->size(), v.shown))
                        ADD_FAILURE() << where << ": " << fault;
                    QString file = QString::fromStdString(where);
                    file.replace(QRegularExpression(QStringLiteral("[/\\\\:*?\"<>|, ]+")), QStringLiteral("_"));
                    window->FrontImage().save(QStringLiteral("%1/%2.png").arg(folder, file));
                    ++looked;
                }
            }
        }
    }
    std::cout << "visual panes looked at: " << looked << "\n";
    control->Visuals().Resume();
}

TEST(DialogFocus, FileInformationClosedWithOkAndNothingChangedLeavesTheSoundUnmodified)
{
    MainProgram program;
    TWaveView* w = program.Open(SoundFile());
    ASSERT_NE(w, nullptr);
    w->Sound().Info().Set(Sap::InfoArtist, "The Millers");
    ASSERT_FALSE(w->Sound().IsModified());
    FileInformation(program, [](TInformationForm& form) { QTest::mouseClick(form.ButtonOk, Qt::LeftButton); });
    EXPECT_FALSE(w->Sound().IsModified());
    const char* artist = w->Sound().Info().Get(Sap::InfoArtist);
    EXPECT_EQ(std::string(artist ? artist : "(none)"), "The Millers");

    // A field emptied is a change.
    FileInformation(program, [](TInformationForm& form) {
        auto* artistBox = form.findChild<QLineEdit*>(QStringLiteral("Artist"));
        ASSERT_NE(artistBox, nullptr);
        artistBox->clear();
        QTest::mouseClick(form.ButtonOk, Qt::LeftButton);
    });
    EXPECT_EQ(w->Sound().Info().Get(Sap::InfoArtist), nullptr);
    EXPECT_TRUE(w->Sound().IsModified());
}

} // namespace
