// Drags made with the real pointer on a real X server (xdotool under xvfb-run): the file merger, opened from the
// main window, reorders its list by its own rule, wherever inside the target row the drop lands.
#include "ShellFixtures.h"
#include "components/Action.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ToolOracle.h"
#include "tools/cues/FormMerger.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QListWidget>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Counts the mouse button presses the program takes, whichever window they go to, while it lives.
class PressCount : public QObject {
public:
    PressCount() { QCoreApplication::instance()->installEventFilter(this); }
    int presses = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress && watched->isWindowType())
            ++presses;
        return false;
    }
};

// Presses the left button at `from`, drags to `to` (screen points) and releases; true once xdotool has done so and
// the program has seen it.
bool DragWithThePointer(QPoint from, QPoint to)
{
    const std::string done = SxTest::ScratchPath("drag.done");
    std::filesystem::remove(done);
    PressCount seen;
    auto at = [](QPoint p) { return std::to_string(p.x()) + " " + std::to_string(p.y()); };
    // The first small move passes the drag distance and starts the drag; the later ones carry it over the list.
    const QPoint started = from + QPoint(0, from.y() < to.y() ? 12 : -12);
    const std::string command = "(xdotool mousemove " + at(from) + " sleep 0.2 mousedown 1 sleep 0.2 mousemove " +
                                at(started) + " sleep 0.3 mousemove " + at((started + to) / 2) +
                                " sleep 0.3 mousemove " + at(to) + " sleep 0.3 mouseup 1 sleep 0.2; touch '" + done +
                                "') >/dev/null 2>&1 &";
    if (std::system(command.c_str()) != 0)
        return false;
    // The program has seen the whole drag once it took the press and the button is up again. The condition is asked
    // outside the drag's own loop, which has ended with the drop by then.
    return QTest::qWaitFor(
        [&] {
            return std::filesystem::exists(done) && seen.presses > 0 && QGuiApplication::mouseButtons() == Qt::NoButton;
        },
        30000);
}

std::vector<std::string> Names(const QListWidget& list)
{
    std::vector<std::string> names;
    for (int i = 0; i < list.count(); ++i)
        names.push_back(std::filesystem::path(list.item(i)->text().toStdString()).filename().string());
    return names;
}

} // namespace

TEST(DragsUnderX, TheMergerMovesADraggedFileByItsOwnRule)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server (run under xvfb-run)";
    ShellTest::MainProgram program;
    struct Case {
        const char* what;
        int row;         // the dragged row
        int target;      // the row dropped on; -1 the empty part below the rows
        double fraction; // where in the target row the drop lands (0 its top, 1 its bottom)
        std::vector<std::string> order;
    } const cases[] = {
        // From above onto the top edge of a row: after it (where the row is hit does not matter).
        {"the first onto the top of the third", 0, 2, 0.15, {"b.wav", "c.wav", "a.wav", "d.wav"}},
        // From below onto the bottom edge of a row: before it.
        {"the last onto the bottom of the second", 3, 1, 0.85, {"b.wav", "d.wav", "c.wav", "a.wav"}},
        {"the first below every row", 0, -1, 0.5, {"d.wav", "c.wav", "a.wav", "b.wav"}},
        {"a row onto itself", 1, 1, 0.8, {"d.wav", "c.wav", "a.wav", "b.wav"}},
    };
    std::vector<std::vector<std::string>> orders;
    std::vector<int> selected;
    SxTest::AnswerModal<TFileMergerForm>([&](TFileMergerForm& merger) {
        const std::string folder = SxTest::ScratchPath("merged");
        std::filesystem::create_directories(folder);
        for (const char* name : {"a.wav", "b.wav", "c.wav", "d.wav"}) {
            const std::string path = folder + "/" + name;
            std::ofstream(path) << "x";
            merger.AddFileOrPlaylist(path);
        }
        merger.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&merger));
        QListWidget& list = *merger.FileList;
        for (const Case& c : cases) {
            const QRect from = list.visualItemRect(list.item(c.row));
            QPoint to;
            if (c.target >= 0) {
                const QRect target = list.visualItemRect(list.item(c.target));
                to = QPoint(target.center().x(), target.top() + static_cast<int>(target.height() * c.fraction));
            } else {
                const QRect last = list.visualItemRect(list.item(list.count() - 1));
                to = QPoint(last.center().x(), last.bottom() + 3 * last.height());
            }
            EXPECT_TRUE(
                DragWithThePointer(list.viewport()->mapToGlobal(from.center()), list.viewport()->mapToGlobal(to)))
                << c.what;
            orders.push_back(Names(list));
            selected.push_back(list.currentRow());
        }
        merger.done(mrCancel);
    });
    program.Action("ToolMerger")->Execute();
    ASSERT_EQ(orders.size(), std::size(cases));
    for (size_t i = 0; i < orders.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(orders[i], cases[i].order);
        // The moved file stays selected where it went.
        const std::string moved = i == 0 ? "a.wav" : i == 1 ? "d.wav" : i == 2 ? "b.wav" : "c.wav";
        ASSERT_GE(selected[i], 0);
        EXPECT_EQ(orders[i][static_cast<size_t>(selected[i])], moved);
    }
}
