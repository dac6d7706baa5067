// The program's Open dialog on a real X server of 800 x 600 with a window manager (openbox, which the test starts under
// xvfb-run), in the program's Chinese and at its first start, over a folder of sounds and other files: opened five
// times as a user opens it (Ctrl+O and Escape typed). Each time, once the dialog holds the folder and knows the kinds
// of its files, every control lies whole inside its parent beside its neighbours, the columns of the file list fit or
// the list scrolls with whole headers, and the screen shows what the dialog paints. The dialog has the size it came on
// the screen with: one that grew once the window system had shown it left a picture of its old controls there (the
// preview buttons, cut off, over the list).
#include "ShellFixtures.h"
#include "XFrames.h"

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
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Whether the test runs on an X server with a window manager: starts openbox once and waits until it takes new
// windows.
bool WindowManagerRuns()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !XFrames::MissingTool().empty())
        return false;
    static const XFrames::WindowManager manager;
    return manager.Ready();
}

bool Type(const std::string& keys)
{
    return SxTest::Shell("xdotool key --clearmodifiers " + keys);
}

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
    if (!WindowManagerRuns())
        GTEST_SKIP() << "needs an X server with a window manager (openbox under xvfb-run)";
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
            EXPECT_TRUE(Type("Escape"));
        });
        ASSERT_TRUE(QTest::qWaitForWindowActive(program.form.get()));
        ASSERT_TRUE(Type("ctrl+o"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return shown && !QApplication::activeModalWidget(); }, 20000));
        EXPECT_TRUE(shown) << "opening " << opening;
        EXPECT_TRUE(program.form->SoundWindows().empty());
    }
    fs::current_path(before);
}
