// The program's Open dialog on a real X server of 800 x 600 with a window manager (openbox, which the test starts under
// xvfb-run), in the program's Chinese and at its first start, over a folder of sounds and other files: opened five
// times as a user opens it (Ctrl+O and Escape typed). Each time, once the dialog holds the folder and knows the kinds
// of its files, every control lies whole inside its parent beside its neighbours, the columns of the file list fit or
// the list scrolls with whole headers, and the screen shows what the dialog paints. The dialog has the size it came on
// the screen with: one that grew once the window system had shown it left a picture of its old controls there (the
// preview buttons, cut off, over the list).
//
// Then, at 800 x 600 and at 1600 x 1000, the dialog opened five times and typed from folder to folder (four folders;
// a few sounds; a few hundred sounds of long names): the list holds and lays out each folder's own entries in the
// order its header shows, the screen shows each row as the list paints it, and every column but the names reads whole.
#include "ShellFixtures.h"
#include "UnderX.h"
#include "XFrames.h"

#include "engine/Options.h"
#include "engine/SXRegistry.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Form.h"
#include "platform/ui/Idle.h"
#include "platform/ui/TextFit.h"
#include "shell/startup/Startup.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/TestSupport.h"

#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTreeView>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A folder as a user's: sounds of two types under short, long and Chinese names, a text file and a folder.
std::string FolderOfSounds()
{
    const fs::path folder = SxTest::ScratchPath("sounds");
    fs::create_directories(folder / "现场录音");
    for (const char* name : {"短.wav", "a long recording of the evening concert.wav", "voice.wav"})
        EXPECT_TRUE(SxTest::Shell("sox -n -r 8000 -c 1 -b 16 " + SxTest::Quote((folder / name).string()) +
                                  " synth 0.1 sine 300"));
    std::ofstream(folder / "notes.txt") << "notes";
    std::ofstream(folder / "voice.mp3") << std::string(288, '\0');
    return folder.string();
}

// What is wrong with where the dialog's controls stand: a control cut by the edge of its parent or overlapping a
// neighbour, a list that neither fits its columns nor scrolls, a column header narrower than its text.
std::vector<std::string> Misplaced(QWidget* parent, QWidget* window)
{
    std::vector<std::string> faults;
    std::vector<QWidget*> shown;
    for (QObject* child : parent->children())
        if (auto* w = qobject_cast<QWidget*>(child); w && !w->isWindow() && w->isVisibleTo(window))
            shown.push_back(w);
    const auto name = [](const QWidget* w) {
        return std::string(w->metaObject()->className()) + " " + w->objectName().toStdString();
    };
    for (size_t i = 0; i < shown.size(); ++i) {
        if (!parent->rect().contains(shown[i]->geometry()))
            faults.push_back(name(shown[i]) + " stands out of " + name(parent));
        for (size_t j = 0; j < i; ++j)
            if (shown[i]->geometry().intersects(shown[j]->geometry()))
                faults.push_back(name(shown[i]) + " overlaps " + name(shown[j]));
        // Inside a list, its scroll bars and header are its own affair.
        if (!qobject_cast<QAbstractScrollArea*>(shown[i])) {
            const std::vector<std::string> below = Misplaced(shown[i], window);
            faults.insert(faults.end(), below.begin(), below.end());
        }
    }
    if (auto* list = qobject_cast<QTreeView*>(parent); list && list->isVisibleTo(window)) {
        QHeaderView* header = list->header();
        if (header->length() > list->viewport()->width() && !list->horizontalScrollBar()->isVisible())
            faults.push_back("the list's columns neither fit nor scroll");
        for (int section = 0; section < header->count(); ++section) {
            const QString text = list->model()->headerData(section, Qt::Horizontal).toString();
            if (!header->isSectionHidden(section) && header->sectionSize(section) < header->sectionSizeHint(section))
                faults.push_back("the column header " + text.toStdString() + " is cut");
        }
    }
    return faults;
}

// How many pixels of the dialog the screen shows otherwise than the dialog paints them: the name field (whose cursor
// blinks) and whatever the program's other windows may cover are left out.
int PixelsOffScreen(QFileDialog& dialog)
{
    const QRect client(dialog.mapToGlobal(QPoint(0, 0)), dialog.size());
    const QImage screen =
        dialog.screen()->grabWindow(0, client.x(), client.y(), client.width(), client.height()).toImage();
    const QImage painted = dialog.grab().toImage().convertToFormat(screen.format());
    if (screen.size() != painted.size())
        return client.width() * client.height();
    std::vector<QRect> unseen;
    if (auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
        unseen.emplace_back(edit->mapTo(&dialog, QPoint(0, 0)), edit->size());
    // The dialog stands above its owner; the control window may stand above the dialog.
    const QWidget* owner = dialog.parentWidget() ? dialog.parentWidget()->window() : nullptr;
    for (QWidget* other : QApplication::topLevelWidgets())
        if (other != &dialog && other != owner && other->isVisible())
            unseen.push_back(other->frameGeometry().translated(-client.topLeft()));
    int differing = 0;
    for (int y = 0; y < screen.height(); ++y)
        for (int x = 0; x < screen.width(); ++x) {
            const bool seen =
                std::none_of(unseen.begin(), unseen.end(), [x, y](const QRect& r) { return r.contains(x, y); });
            if (seen && (screen.pixel(x, y) & 0xFFFFFF) != (painted.pixel(x, y) & 0xFFFFFF))
                ++differing;
        }
    return differing;
}

// The size each file dialog had when the window system first showed it.
class FirstShownSizes : public QObject {
public:
    FirstShownSizes() { qApp->installEventFilter(this); }
    ~FirstShownSizes() override { qApp->removeEventFilter(this); }
    std::optional<QSize> Of(const QWidget* dialog) const
    {
        const auto at = sizes_.find(dialog);
        return at == sizes_.end() ? std::nullopt : std::optional<QSize>(at->second);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Expose)
            return false;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->windowHandle() == watched && qobject_cast<QFileDialog*>(w) && w->windowHandle()->isExposed())
                sizes_.try_emplace(w, w->size());
        return false;
    }

private:
    std::map<const QWidget*, QSize> sizes_;
};

} // namespace

TEST(OpenDialogUnderX, EveryControlIsWholeAndOnTheScreenAsPaintedAt800x600)
{
    if (!UnderX::WindowManagerRuns())
        GTEST_SKIP() << UnderX::NoWindowManager();
    ASSERT_EQ(QGuiApplication::primaryScreen()->size(), QSize(800, 600));
    // As the program starts: in Chinese, with the file dialogs fitted to what they show.
    ASSERT_TRUE(InstallQtTranslation());
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    FitFileDialogs();
    const fs::path before = fs::current_path();
    fs::current_path(FolderOfSounds());

    FirstShownSizes firstShown;
    ShellTest::MainProgram program;
    program.form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(program.form.get()));
    for (int opening = 1; opening <= 5; ++opening) {
        bool shown = false;
        SxTest::AnswerModal<QFileDialog>([&](QFileDialog& dialog) {
            shown = true;
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
            auto* list = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
            ASSERT_NE(list, nullptr);
            // The folder read and the kinds of its files learnt; then what stands where, and what the screen shows.
            const auto learnt = [&] {
                const QModelIndex root = list->rootIndex();
                const int rows = list->model()->rowCount(root);
                for (int row = 0; row < rows; ++row)
                    if (list->model()->index(row, 2, root).data().toString().isEmpty())
                        return false;
                return rows >= 4;
            };
            EXPECT_TRUE(QTest::qWaitFor(learnt, 20000));
            // It fitted itself to what it shows before it came on the screen.
            const QSize first = firstShown.Of(&dialog).value_or(QSize());
            EXPECT_EQ(first, dialog.size())
                << "opening " << opening << ": came on the screen " << first.width() << " x " << first.height()
                << ", grew to " << dialog.width() << " x " << dialog.height();
            std::vector<std::string> faults;
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    faults = Misplaced(&dialog, &dialog);
                    return faults.empty();
                },
                10000))
                << "opening " << opening;
            for (const std::string& fault : faults)
                ADD_FAILURE() << "opening " << opening << ": " << fault;
            int off = 0;
            const int area = dialog.width() * dialog.height();
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    off = PixelsOffScreen(dialog);
                    return off * 200 < area;
                },
                10000))
                << "opening " << opening << ": the screen shows " << off << " of " << area
                << " pixels of the dialog otherwise than it paints them";
            EXPECT_TRUE(UnderX::Type("Escape"));
        });
        ASSERT_TRUE(QTest::qWaitForWindowActive(program.form.get()));
        ASSERT_TRUE(UnderX::Type("ctrl+o"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return shown && !QApplication::activeModalWidget(); }, 20000));
        EXPECT_TRUE(shown) << "opening " << opening;
        EXPECT_TRUE(program.form->SoundWindows().empty());
    }
    fs::current_path(before);
}

namespace {

// A folder the dialog is to list, and what it holds as the list shows it sorted by name: folders first, then files,
// each without regard to case (the names hold no numbers of differing widths, so a natural order is the same).
struct Folder {
    std::string path;
    std::vector<std::string> sorted;
};

Folder Listed(const fs::path& path)
{
    std::vector<std::pair<bool, std::string>> entries;
    for (const fs::directory_entry& entry : fs::directory_iterator(path))
        entries.emplace_back(!entry.is_directory(), entry.path().filename().string());
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first)
            return a.first < b.first;
        return QString::fromStdString(a.second).compare(QString::fromStdString(b.second), Qt::CaseInsensitive) < 0;
    });
    Folder folder{path.string(), {}};
    for (const auto& entry : entries)
        folder.sorted.push_back(entry.second);
    return folder;
}

// Four folders made in an order that is neither theirs by name nor by case.
Folder FolderOfFolders()
{
    const fs::path path = SxTest::ScratchPath("folders");
    for (const char* name : {"C", "h", "B", "A"})
        fs::create_directories(path / name);
    return Listed(path);
}

// A few sounds of both types the dialog lists, and a folder.
Folder FolderOfFewSounds()
{
    const fs::path path = SxTest::ScratchPath("few");
    fs::create_directories(path / "takes");
    for (const char* name : {"louder.wav", "Quiet.wav", "echo.mp3"})
        std::ofstream(path / name) << std::string(name[0] == 'e' ? 288 : 44, '\0');
    return Listed(path);
}

// A few hundred sounds under names of some sixty characters, made in an order of their own.
Folder FolderOfLongNames()
{
    const fs::path path = SxTest::ScratchPath("long");
    fs::create_directories(path);
    for (int i = 0; i < 300; ++i) {
        const int n = (i * 7919) % 300;
        char name[96];
        std::snprintf(name, sizeof name, "%s recording of the evening rehearsal, take %03d of the day.wav",
                      n % 2 ? "Second" : "first", n);
        std::ofstream(path / name) << std::string(44 + n, '\0');
    }
    return Listed(path);
}

QTreeView* FileList(QFileDialog& dialog)
{
    return dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
}

bool SameFolder(const QString& a, const std::string& b)
{
    std::error_code ec;
    return fs::equivalent(fs::path(a.toStdString()), fs::path(b), ec);
}

// Whether the dialog holds the folder, read whole, with the kinds of its files learnt.
bool HoldsFolder(QFileDialog& dialog, const Folder& folder)
{
    QTreeView* list = FileList(dialog);
    if (!list || !SameFolder(dialog.directory().absolutePath(), folder.path))
        return false;
    const QModelIndex root = list->rootIndex();
    const int rows = list->model()->rowCount(root);
    if (rows != static_cast<int>(folder.sorted.size()))
        return false;
    for (int row = 0; row < rows; ++row)
        if (list->model()->index(row, 2, root).data().toString().isEmpty())
            return false;
    return true;
}

// The rows of the model as the list is to show them, and the rows the list lays out in its viewport, top to bottom:
// each the folder's own, in the order the header shows, the first row at the top when the list is scrolled to it.
std::vector<std::string> RowFaults(QTreeView* list, const Folder& folder)
{
    std::vector<std::string> faults;
    QHeaderView* header = list->header();
    if (header->sortIndicatorSection() != 0 || header->sortIndicatorOrder() != Qt::AscendingOrder)
        faults.push_back("the header does not show the names sorted up");
    const QModelIndex root = list->rootIndex();
    for (int row = 0; row < list->model()->rowCount(root) && row < static_cast<int>(folder.sorted.size()); ++row) {
        const std::string name = list->model()->index(row, 0, root).data().toString().toStdString();
        if (name != folder.sorted[row]) {
            faults.push_back("row " + std::to_string(row) + " of the model is " + name + ", not " + folder.sorted[row]);
            break;
        }
    }
    std::vector<std::string> laidOut;
    const int x = header->sectionViewportPosition(0) + 2;
    const int height = list->viewport()->height();
    for (QModelIndex at = list->indexAt(QPoint(x, 0)); at.isValid() && list->visualRect(at).top() < height;
         at = list->indexBelow(at)) {
        const QRect rect = list->visualRect(at);
        if (list->indexAt(QPoint(x, rect.center().y())) != at)
            faults.push_back("the list lays out " + at.data().toString().toStdString() + " where it finds another");
        laidOut.push_back(at.data().toString().toStdString());
    }
    const auto first =
        laidOut.empty() ? folder.sorted.end() : std::find(folder.sorted.begin(), folder.sorted.end(), laidOut.front());
    const size_t top = first - folder.sorted.begin();
    if (!laidOut.empty() && first == folder.sorted.end())
        faults.push_back("the list's top row " + laidOut.front() + " is not the folder's");
    else if (list->verticalScrollBar()->value() == 0 && top != 0)
        faults.push_back("the list scrolled to its top shows " + laidOut.front() + " first");
    const int rowHeight = laidOut.empty() ? 1 : std::max(1, list->visualRect(list->indexAt(QPoint(x, 0))).height());
    const size_t room = (height + rowHeight - 1) / rowHeight;
    const size_t expected = std::min(folder.sorted.size() - std::min(top, folder.sorted.size()), room);
    if (laidOut.size() != expected)
        faults.push_back("the list lays out " + std::to_string(laidOut.size()) + " rows, not " +
                         std::to_string(expected));
    for (size_t i = 0; i < laidOut.size() && top + i < folder.sorted.size(); ++i)
        if (laidOut[i] != folder.sorted[top + i]) {
            faults.push_back("the list shows " + laidOut[i] + " in row " + std::to_string(i) + ", not " +
                             folder.sorted[top + i]);
            break;
        }
    return faults;
}

// The bands of a row's height across the list's viewport that the X server shows otherwise than the list paints them
// now (a picture left from before), leaving out what other windows of the program cover.
std::vector<std::string> ScreenFaults(QTreeView* list)
{
    QWidget* viewport = list->viewport();
    const QRect global(viewport->mapToGlobal(QPoint(0, 0)), viewport->size());
    const QImage screen =
        list->screen()->grabWindow(0, global.x(), global.y(), global.width(), global.height()).toImage();
    const QImage painted = viewport->grab().toImage().convertToFormat(screen.format());
    if (screen.size() != painted.size())
        return {"the screen's picture of the list is not the list's size"};
    // The dialog stands above its owner; the control window and the name box's list of completions may stand above
    // the dialog.
    QWidget* dialog = list->window();
    const QWidget* owner = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
    std::vector<QRect> covered;
    for (QWidget* other : QApplication::topLevelWidgets())
        if (other != dialog && other != owner && other->isVisible())
            covered.push_back(other->frameGeometry().translated(-global.topLeft()));
    const QModelIndex top = list->indexAt(QPoint(list->header()->sectionViewportPosition(0) + 2, 0));
    const int band = top.isValid() ? std::max(4, list->visualRect(top).height()) : 16;
    std::vector<int> misdrawn;
    for (int y0 = 0; y0 < screen.height(); y0 += band) {
        int differing = 0, seen = 0;
        for (int y = y0; y < std::min(y0 + band, screen.height()); ++y)
            for (int x = 0; x < screen.width(); ++x) {
                if (std::any_of(covered.begin(), covered.end(), [x, y](const QRect& r) { return r.contains(x, y); }))
                    continue;
                ++seen;
                if ((screen.pixel(x, y) & 0xFFFFFF) != (painted.pixel(x, y) & 0xFFFFFF))
                    ++differing;
            }
        if (differing * 100 > seen)
            misdrawn.push_back(y0 / band);
    }
    if (misdrawn.empty())
        return {};
    std::string bands;
    for (int b : misdrawn)
        bands += " " + std::to_string(b);
    return {"rows" + bands + " of the list show on the screen otherwise than the list paints them"};
}

// The size, type and date columns whole and in view beside the names, which alone give way, and only where the
// dialog is as wide as the screen allows.
std::vector<std::string> ColumnFaults(QFileDialog& dialog, QTreeView* list)
{
    std::vector<std::string> faults;
    QHeaderView* header = list->header();
    auto* view = static_cast<QAbstractItemView*>(list);
    for (int column = 1; column < header->count(); ++column) {
        if (header->isSectionHidden(column))
            continue;
        const int need = std::max(header->sectionSizeHint(column), view->sizeHintForColumn(column));
        const std::string name = list->model()->headerData(column, Qt::Horizontal).toString().toStdString();
        if (header->sectionSize(column) < need)
            faults.push_back("the column " + name + " is " + std::to_string(header->sectionSize(column)) +
                             " px wide, its texts need " + std::to_string(need));
        const int left = header->sectionViewportPosition(column);
        if (left < 0 || left + header->sectionSize(column) > list->viewport()->width())
            faults.push_back("the column " + name + " lies out of the list's view (" + std::to_string(left) + " to " +
                             std::to_string(left + header->sectionSize(column)) + " of " +
                             std::to_string(list->viewport()->width()) + " px)");
    }
    const int names = view->sizeHintForColumn(0);
    const int room = dialog.screen()->availableGeometry().width() - dialog.frameGeometry().width();
    if (header->sectionSize(0) < names && room > 2)
        faults.push_back("the names are cut (" + std::to_string(header->sectionSize(0)) + " of " +
                         std::to_string(names) + " px) while the screen has " + std::to_string(room) +
                         " px beside the dialog");
    return faults;
}

std::string Joined(const std::vector<std::string>& lines)
{
    std::string all;
    for (const std::string& line : lines)
        all += "\n  " + line;
    return all;
}

} // namespace

// The dialog as a user goes through it, in the program as it starts (in a folder of four folders, the main window
// known, the actions updated whenever the event queue empties) with a sound open: opened five times, each time on the
// folder the program started in, typed from there to the other folders and closed with Escape, all as keys typed into
// the running program. Each time it holds a folder, the list's model and the rows it lays out are the folder's own
// listing in the order its header shows, the X server shows each row as the list paints it now, and the size, type
// and date columns read whole beside names that give way only where the screen is too narrow for them.
TEST(OpenDialogUnderX, ListsEachFolderSortedWithEveryColumnReadable)
{
    if (!UnderX::WindowManagerRuns())
        GTEST_SKIP() << UnderX::NoWindowManager();
    ASSERT_TRUE(InstallQtTranslation());
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    KeepModalWindowsAboveStayOnTop();
    FitFileDialogs();
    const Folder folders = FolderOfFolders(), few = FolderOfFewSounds(), longNames = FolderOfLongNames();
    const fs::path before = fs::current_path();
    fs::current_path(folders.path);
    SXRegistry(kOptionsKey).WriteString("SoundFolder", folders.path);

    setenv("SONATRIX_AUDIO", "null", 1);
    StartupRequest requests;
    std::unique_ptr<TMainForm> form;
    {
        ScriptedMessageSink firstStart;
        firstStart.DefaultAnswer = mrNo;
        form = std::make_unique<TMainForm>(requests);
    }
    form->show();
    SetMainForm(form.get());
    IdleRunner::Install();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    const std::string sound = SxTest::ScratchPath("open.wav");
    ASSERT_TRUE(SxTest::Shell("sox -n -r 8000 -c 1 -b 16 " + SxTest::Quote(sound) + " synth 1 sine 440"));
    ASSERT_NE(form->OpenFileWindow(sound), nullptr);
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));

    // What a user types (as xdotool's commands), and the folder the dialog is then to hold; none: it is to be gone.
    struct Step {
        std::string keys;
        const Folder* folder;
    };
    const auto go = [](const Folder& f) {
        return Step{"type --delay 20 " + SxTest::Quote(f.path) + " && xdotool key Return", &f};
    };
    const Step open{"key ctrl+o", &folders}, close{"key Escape", nullptr};
    const std::vector<Step> steps = {open,  go(longNames), go(few),       close,   open, go(few), go(longNames),
                                     close, open,          go(longNames), close,   open, go(few), go(folders),
                                     close, open,          go(longNames), go(few), close};
    size_t step = 0;
    bool acted = false, settled = false, done = false;
    std::chrono::steady_clock::time_point deadline;
    const auto fail = [&](const std::string& what) {
        ADD_FAILURE() << "step " << step << " (" << steps[step].keys << "): " << what;
        // The rest of this opening is left out; the next one starts afresh.
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget()))
            dialog->reject();
        while (++step < steps.size() && steps[step].keys != open.keys)
            ;
        acted = false;
        return false;
    };
    // Driven from whichever event loop runs, the dialog's own while it shows: the test never runs one inside it.
    SxTest::PollUntil(
        [&] {
            if (step == steps.size())
                return done = true;
            const Step& s = steps[step];
            const auto now = std::chrono::steady_clock::now();
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!acted) {
                if (!s.folder && !dialog)
                    return fail("no dialog to close");
                if (s.keys == open.keys && (dialog || QApplication::activeWindow() != form.get()))
                    return false;
                // Escape closes the name box's list of completions first, where it shows.
                if (!s.folder && QApplication::activePopupWidget()) {
                    EXPECT_TRUE(SxTest::Shell("xdotool key Escape"));
                    return false;
                }
                EXPECT_TRUE(SxTest::Shell("xdotool " + s.keys));
                acted = true;
                settled = false;
                deadline = now + std::chrono::seconds(30);
                return false;
            }
            const auto next = [&] {
                ++step;
                acted = false;
                return false;
            };
            if (!s.folder) {
                if (!dialog && QApplication::activeWindow() == form.get())
                    return next();
                return now > deadline ? fail("the dialog did not close") : false;
            }
            if (!settled) {
                if (dialog && dialog->isActiveWindow() && dialog->windowHandle()->isExposed() &&
                    HoldsFolder(*dialog, *s.folder)) {
                    settled = true;
                    deadline = now + std::chrono::seconds(10);
                    return false;
                }
                return now > deadline ? fail("the dialog does not hold " + s.folder->path) : false;
            }
            QTreeView* list = FileList(*dialog);
            std::vector<std::string> faults = RowFaults(list, *s.folder);
            for (const std::string& fault : ColumnFaults(*dialog, list))
                faults.push_back(fault);
            // The screen is compared once the list is as it should be: until then it may show an earlier state.
            if (faults.empty())
                faults = ScreenFaults(list);
            if (faults.empty())
                return next();
            if (now > deadline) {
                ADD_FAILURE() << "step " << step << " (" << s.keys << "), " << s.folder->path << ":" << Joined(faults);
                return next();
            }
            return false;
        },
        20);
    EXPECT_TRUE(QTest::qWaitFor([&] { return done; }, 800000));
    SetMainForm(nullptr);
    fs::current_path(before);
}
