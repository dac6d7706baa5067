// The main window's tool bars: layout texts and the buttons' fit as data, bars built from layouts planted straight
// into the settings store, the options dialog's OK, the rows of stored positions, the button's press and release,
// the level bar's width, positions kept through a restart, every button within reach at every width, the buttons'
// look while a modal window is up, and the keyboard file applied at start-up, all on the real main window
// offscreen.
#include "shell/ToolBars.h"
#include "ModalFixtures.h"
#include "ShellFixtures.h"
#include "components/Action.h"
#include "components/Bitton.h"
#include "components/Fader.h"
#include "components/FrameArranger.h"
#include "engine/SXRegistry.h"
#include "engine/Texts.h"
#include "platform/registry/Registry.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Idle.h"
#include "plugins/PluginManager.h"
#include "shell/MainForm.h"
#include "shell/SlickButton.h"
#include "shell/ToolBarLayout.h"
#include "shell/options/FormKeyboard.h"
#include "shell/options/FormToolBars.h"
#include "tests/support/ModalAnswer.h"
#include "tests/support/TestSupport.h"
#include "tests/support/ToolOracle.h"
#include "tools/chains/FormEffect.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontMetrics>
#include <QKeySequence>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sqlite3.h>

namespace {

const std::string kSep = InterfaceText(Text::Separator);

// Writes a text value of a bar's key straight into the store, as a hand edit or another version left it.
void Plant(const char* bar, const char* name, const std::string& text)
{
    SXRegistry(std::string("Tool Bar"), bar).WriteString(name, "placeholder");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(Registry::DatabasePath().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    const char* update = "UPDATE vals SET data = ?1 WHERE name = ?2 AND key = (SELECT k.id FROM keys k JOIN keys p "
                         "ON k.parent = p.id WHERE k.name = ?3 AND p.name = 'Tool Bar')";
    ASSERT_EQ(sqlite3_prepare_v2(db, update, -1, &st, nullptr), SQLITE_OK);
    const std::string data = text + '\0';
    sqlite3_bind_blob(st, 1, data.data(), static_cast<int>(data.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, name, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 3, bar, -1, SQLITE_TRANSIENT);
    EXPECT_EQ(sqlite3_step(st), SQLITE_DONE);
    EXPECT_EQ(sqlite3_changes(db), 1);
    sqlite3_finalize(st);
    sqlite3_close(db);
}

void ClearToolBarSettings()
{
    SXRegistry("Tool Bar").ClearKey();
}

// The names of a bar's buttons' actions with their left edges, in order.
std::vector<std::pair<std::string, int>> Buttons(TMainForm& form, int bar)
{
    std::vector<std::pair<std::string, int>> out;
    for (TSlickButton* b : form.Bars().Buttons(bar)) {
        const auto* effect = qobject_cast<TEffectAction*>(b->Action());
        out.emplace_back(effect ? effect->EffectLocation() : b->Action()->objectName().toStdString(), b->x());
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    return out;
}

void Settle()
{
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

} // namespace

TEST(ToolBarLayoutText, ItemsSplitJoinAndMigrate)
{
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> items;
    } cases[] = {
        {"plain", "FileNew , FileOpen , ", {"FileNew", "FileOpen"}},
        {"doubled commas", "Echo,, Long <M> , A,,,,B , ", {"Echo, Long <M>", "A,,B"}},
        {"a last item without its divider", "FileNew , FileOpen", {"FileNew", "FileOpen"}},
        {"empty items, and a comma that starts an item", " ,  , , FileNew , ", {", FileNew"}},
        {"unbalanced commas", ",,, , ,", {",,", ","}},
        {"nothing", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(SplitToolBarLayout(c.text), c.items);
    }
    const std::vector<std::string> items = {"A, B <X>", kSep, ",", "C"};
    EXPECT_EQ(JoinToolBarLayout(items), "A,, B <X> , " + kSep + " , ,, , C , ");
    EXPECT_EQ(SplitToolBarLayout(JoinToolBarLayout(items)), items);

    // Only whole items after the first are renamed, each old name once.
    EXPECT_EQ(MigrateToolBarNames("Volume <Sonatrix*> , Volume <Sonatrix*> , Volume <Sonatrix*> , "),
              "Volume <Sonatrix*> , Change Volume <Sonatrix*> , Volume <Sonatrix*> , ");
    EXPECT_EQ(MigrateToolBarNames("Echo <Sonatrix*> , Shape <Sonatrix*> , Match <Sonatrix*> , "),
              "Echo <Sonatrix*> , Shape Volume <Sonatrix*> , Match Volume <Sonatrix*> , ");

    EXPECT_EQ(ToolBarOrder({{0, 30}, {0, 0}, {0, 0}, {0, 30}, {0, 0}}), (std::vector<int>{1, 2, 4, 0, 3}));
    EXPECT_EQ(ToolBarOrder({{50, 0}, {10, 0}, {0, 9}}), (std::vector<int>{1, 0, 2}));
    EXPECT_EQ(LevelBandWidth(800, {}), 787);
    EXPECT_EQ(LevelBandWidth(800, {300, 200}), 287);
    EXPECT_EQ(LevelBandWidth(300, {295}), 102);

    // Buttons ending at 32, 64 and 103 (a gap after the second): all stand in 103 pixels; in fewer the overflow button
    // takes the room's end, even where it leaves no button beside it.
    const std::vector<int> rights = {32, 64, 103};
    EXPECT_EQ(FitToolBar(rights, 103, 12), (ToolBarFit{3, -1}));
    EXPECT_EQ(FitToolBar(rights, 102, 12), (ToolBarFit{2, 90}));
    EXPECT_EQ(FitToolBar(rights, 75, 12), (ToolBarFit{1, 63}));
    EXPECT_EQ(FitToolBar(rights, 20, 12), (ToolBarFit{0, 8}));
    EXPECT_EQ(FitToolBar(rights, 5, 12), (ToolBarFit{0, 0}));
    EXPECT_EQ(FitToolBar({}, 0, 12), (ToolBarFit{0, -1}));
}

TEST(ToolBars, PlantedLayoutsGiveTheirButtonsInOrder)
{
    ClearToolBarSettings();
    {
        ShellTest::MainProgram first; // the effect identities of this build
        const auto& effects = first.form->EffectActions();
        ASSERT_GE(effects.size(), 3u);
        const std::string e0 = effects[0]->EffectLocation();
        const std::string e2 = effects[2]->EffectLocation();
        first.form.reset();
        Plant("MainToolBar", "List", "FileOpen , NoSuchAction , " + kSep + " , FileNew , EditCut,,X , EditCut , ");
        Plant("EffectToolBar", "List", e2 + " , " + kSep + " , No Such <Effect> , " + e0 + " , ");
        ShellTest::MainProgram program;
        TMainForm& form = *program.form;
        EXPECT_EQ(Buttons(form, ToolBars::Main),
                  (std::vector<std::pair<std::string, int>>{{"FileOpen", 0}, {"FileNew", 39}, {"EditCut", 71}}));
        EXPECT_EQ(form.Bars().Tag(ToolBars::Main), 103);
        EXPECT_EQ(Buttons(form, ToolBars::Effect), (std::vector<std::pair<std::string, int>>{{e2, 0}, {e0, 29}}));
        EXPECT_EQ(form.Bars().Tag(ToolBars::Effect), 51);
    }
    {
        // "Default" and an empty layout; a hidden bar has no buttons.
        Plant("EffectToolBar", "List", "Default");
        Plant("MainToolBar", "List", "");
        ShellTest::MainProgram program;
        TMainForm& form = *program.form;
        EXPECT_TRUE(form.Bars().Buttons(ToolBars::Main).empty());
        EXPECT_TRUE(form.Bars().Get(ToolBars::Main)->isHidden());
        size_t builtin = 0;
        for (TEffectAction* a : form.EffectActions())
            builtin += a->property("Tag").toInt() != 0;
        EXPECT_EQ(form.Bars().Buttons(ToolBars::Effect).size(), builtin);
        EXPECT_FALSE(form.Bars().Get(ToolBars::Effect)->isHidden());
    }
    ClearToolBarSettings();
}

TEST(ToolBars, TheTextFlagSetsTheMainBarsHeight)
{
    for (bool text : {true, false}) {
        SCOPED_TRACE(text);
        ClearToolBarSettings();
        SXRegistry("Tool Bar", "MainToolBar").WriteBool("Text", text);
        ShellTest::MainProgram program;
        const auto buttons = program.form->Bars().Buttons(ToolBars::Main);
        ASSERT_FALSE(buttons.empty());
        for (TSlickButton* b : buttons) {
            EXPECT_EQ(b->height(), text ? 32 : 22);
            EXPECT_EQ(b->TextShown(), text);
        }
        EXPECT_EQ(program.form->Bars().Holder(ToolBars::Main)->height(), text ? 32 : 22);
    }
    ClearToolBarSettings();
}

TEST(ToolBars, CaptionsNeverRunIntoEachOtherAndTheBarsNeverWidenTheWindow)
{
    ClearToolBarSettings();
    ShellTest::MainProgram program;
    const auto buttons = program.form->Bars().Buttons(ToolBars::Main);
    ASSERT_FALSE(buttons.empty());
    int previousRight = 0;
    for (TSlickButton* b : buttons) {
        // The caption as the button shows it: the tool caption without the accelerator in brackets at its end.
        QString caption = static_cast<TMainAction*>(b->Action())->ToolCaption();
        if (caption.size() > 3 && caption.endsWith(QLatin1Char(')')))
            caption.chop(3);
        EXPECT_GE(b->width(), std::max(32, QFontMetrics(b->font()).horizontalAdvance(caption) + 2))
            << caption.toStdString();
        EXPECT_GE(b->x(), previousRight) << caption.toStdString();
        previousRight = b->x() + b->width();
    }
    EXPECT_EQ(program.form->Bars().Tag(ToolBars::Main), previousRight);
    // A window narrower than the bar cuts the bar off rather than growing to hold it.
    EXPECT_LT(program.form->minimumSizeHint().width(), previousRight);
    ClearToolBarSettings();
}

TEST(ToolBars, APressReleasedOutsideTheButtonRunsNothing)
{
    ClearToolBarSettings();
    ShellTest::MainProgram program;
    TAction* action = program.form->FindAction(QStringLiteral("FileNew"));
    ASSERT_NE(action, nullptr);
    int runs = 0;
    action->OnExecute = [&](TAction*) { ++runs; };
    TSlickButton* button = nullptr;
    for (TSlickButton* b : program.form->Bars().Buttons(ToolBars::Main))
        if (b->Action() == action)
            button = b;
    ASSERT_NE(button, nullptr);
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(button->State(), 1);
    QTest::mouseMove(button, QPoint(button->width() + 20, 5));
    QMouseEvent leave(QEvent::MouseMove, QPointF(button->width() + 20, 5), QPointF(), Qt::NoButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(button, &leave);
    EXPECT_EQ(button->State(), 0);
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(button->width() + 20, 5));
    EXPECT_EQ(runs, 0);
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(6, 6));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(button->State(), 0);
}

TEST(ToolBars, TheUndoButtonsMenuListsTheStepsToUndo)
{
    ClearToolBarSettings();
    ShellTest::MainProgram program;
    const std::string path = SxTest::ScratchPath("undo-button.wav");
    ASSERT_TRUE(SxTest::Shell("sox -n -r 8000 -c 1 -b 16 " + SxTest::Quote(path) + " synth 1 sine 440"));
    TWaveView* w = program.form->OpenFileWindow(path);
    ASSERT_NE(w, nullptr);
    TSlickButton* undo = nullptr;
    for (TSlickButton* b : program.form->Bars().Buttons(ToolBars::Main))
        if (b->Action() && b->Action()->objectName() == QStringLiteral("EditUndo"))
            undo = b;
    ASSERT_NE(undo, nullptr);
    ASSERT_TRUE(undo->OnContextPopup);
    for (int i = 0; i < 2; ++i) {
        w->SetSelection(i * 100, i * 100 + 50, false);
        program.form->FindAction(QStringLiteral("EditDelete"))->Execute();
    }
    undo->OnContextPopup(undo->mapToGlobal(QPoint(5, 5)));
    ASSERT_NE(program.form->UndoPopup(), nullptr);
    EXPECT_EQ(program.form->UndoPopup()->actions().size(), 2);
    w->Sound().SetModified(false);
}

TEST(ToolBars, StoredTopsMakeTheRowsAndTheLevelBarFillsItsOwnRow)
{
    ClearToolBarSettings();
    const int tops[ToolBars::BarCount] = {30, 0, 0, 30, 0};
    const int lefts[ToolBars::BarCount] = {0, 0, 10, 0, 20};
    for (int bar = 0; bar < ToolBars::BarCount; ++bar)
        SXRegistry("Tool Bar", ToolBars::Names[bar]).WritePoint("Position", SXPoint{lefts[bar], tops[bar]});
    ShellTest::MainProgram program(QSize(1400, 600));
    TMainForm& form = *program.form;
    form.Control()->hide(); // the transport, status and level bars show while it is hidden
    Settle();
    auto bar = [&](int b) { return form.Bars().Get(b)->geometry(); };
    for (int b = 0; b < ToolBars::BarCount; ++b)
        ASSERT_TRUE(form.Bars().Get(b)->isVisible()) << ToolBars::Names[b];
    // Effect, transport and level on the first row, main and status on the second.
    EXPECT_EQ(bar(ToolBars::Effect).top(), bar(ToolBars::Transport).top());
    EXPECT_EQ(bar(ToolBars::Effect).top(), bar(ToolBars::Level).top());
    EXPECT_LT(bar(ToolBars::Effect).left(), bar(ToolBars::Transport).left());
    EXPECT_LT(bar(ToolBars::Transport).left(), bar(ToolBars::Level).left());
    EXPECT_EQ(bar(ToolBars::Main).top(), bar(ToolBars::Status).top());
    EXPECT_GT(bar(ToolBars::Main).top(), bar(ToolBars::Effect).top());
    EXPECT_LT(bar(ToolBars::Main).left(), bar(ToolBars::Status).left());

    // The level bar alone on a row of its own: the bar area's width less 13, its pane the rest less 2.
    SXRegistry("Tool Bar", "LevelToolBar").WritePoint("Position", SXPoint{0, 99});
    form.Bars().ArrangeToolBars(true);
    Settle();
    QToolBar* level = form.Bars().Get(ToolBars::Level);
    EXPECT_GT(level->y(), bar(ToolBars::Main).top());
    EXPECT_EQ(level->width(), form.width() - 13);
    QWidget* holder = form.Bars().Holder(ToolBars::Level);
    ASSERT_FALSE(holder->children().isEmpty());
    auto* pane = qobject_cast<QWidget*>(holder->children().front());
    EXPECT_EQ(pane->width(), holder->width() - 2);
    form.resize(1000, 600);
    Settle();
    EXPECT_EQ(level->width(), form.width() - 13);

    // The control window shown again takes its panes back and the three bars go.
    form.Control()->show();
    Settle();
    for (int b : {ToolBars::Transport, ToolBars::Status, ToolBars::Level})
        EXPECT_FALSE(form.Bars().Get(b)->isVisible()) << ToolBars::Names[b];
    ClearToolBarSettings();
}

TEST(ToolBars, PositionsSurviveARestart)
{
    ClearToolBarSettings();
    const int tops[ToolBars::BarCount] = {0, 0, 50, 50, 50};
    for (int bar = 0; bar < ToolBars::BarCount; ++bar)
        SXRegistry("Tool Bar", ToolBars::Names[bar]).WritePoint("Position", SXPoint{bar * 10, tops[bar]});
    std::vector<QRect> before;
    {
        ShellTest::MainProgram program(QSize(1400, 600));
        program.form->Control()->hide();
        Settle();
        for (int bar = 0; bar < ToolBars::BarCount; ++bar)
            before.push_back(program.form->Bars().Get(bar)->geometry());
        program.form->Bars().SaveToolBarPositions();
        EXPECT_EQ(SXRegistry("Tool Bar", "EffectToolBar").ReadPoint("Position", {}),
                  (SXPoint{before[1].left(), before[1].top()}));
    }
    ShellTest::MainProgram again(QSize(1400, 600));
    again.form->Control()->hide();
    Settle();
    for (int bar = 0; bar < ToolBars::BarCount; ++bar)
        EXPECT_EQ(again.form->Bars().Get(bar)->geometry().topLeft(), before[static_cast<size_t>(bar)].topLeft())
            << ToolBars::Names[bar];
    ClearToolBarSettings();
}

// Whether a click can reach the widget's whole area: shown, inside its bar and the main window, and not under the
// control window, which stays above the main window.
bool ToolBarsClickable(const QWidget* w, const TMainForm& form)
{
    if (!w || !w->isVisible())
        return false;
    const QRect area(w->mapToGlobal(QPoint(0, 0)), w->size());
    const QWidget* bar = w->parentWidget()->parentWidget();
    const QRect barArea(bar->mapToGlobal(QPoint(0, 0)), bar->size());
    if (!barArea.contains(area) || !form.geometry().contains(area))
        return false;
    const QWidget* control = form.Control();
    return !control || !control->isVisible() || !control->frameGeometry().intersects(area);
}

// The captions of the buttons of the shown bars of buttons that a click cannot reach, neither on the bar nor
// through the entries of its overflow button's menu. `overflowing` counts the buttons reached through the menus.
std::vector<std::string> UnreachableButtons(TMainForm& form, int& overflowing)
{
    std::vector<std::string> out;
    overflowing = 0;
    for (int bar : {ToolBars::Main, ToolBars::Effect, ToolBars::Transport}) {
        if (!form.Bars().Get(bar)->isVisible())
            continue;
        std::vector<QObject*> offered;
        QToolButton* more = form.Bars().MoreButton(bar);
        if (ToolBarsClickable(more, form)) {
            auto* menu = more->findChild<QMenu*>();
            emit menu->aboutToShow();
            for (QAction* entry : menu->actions())
                if (!entry->isSeparator())
                    offered.push_back(entry->data().value<QObject*>());
        }
        for (TSlickButton* b : form.Bars().Buttons(bar)) {
            if (ToolBarsClickable(b, form))
                continue;
            if (std::find(offered.begin(), offered.end(), b->Action()) != offered.end()) {
                ++overflowing;
                continue;
            }
            out.push_back(std::string(ToolBars::Names[bar]) + " " + b->Action()->text().toStdString());
        }
    }
    return out;
}

// Every button of the bars can be reached: at the first start's layout (the control window beside the main window,
// which on this 800-pixel screen is narrowed to leave it room), at 800 pixels with the control window hidden (its
// transport buttons on a bar of their own), and maximised with the control window along the screen's right edge
// over the main window.
TEST(ToolBars, EveryButtonCanBeReachedAtEveryWidth)
{
    ClearToolBarSettings();
    SXRegistry(kControlKey).ClearKey();
    ShellTest::MainProgram program;
    TMainForm& form = *program.form;
    Settle();
    ASSERT_TRUE(form.Control()->isVisible());
    ASSERT_LE(form.width(), 800);
    int overflowing = 0;
    EXPECT_EQ(UnreachableButtons(form, overflowing), std::vector<std::string>{}) << "the first start's layout";
    EXPECT_GT(overflowing, 0) << "the main bar is wider than the window";

    form.Control()->hide();
    form.resize(800, 560);
    SXRegistry("Tool Bar", "ControlToolBar").WriteBool("Visible", true);
    form.Bars().BuildControlToolBar();
    form.Bars().ArrangeToolBars(false);
    Settle();
    ASSERT_TRUE(form.Bars().Get(ToolBars::Transport)->isVisible());
    ASSERT_EQ(form.width(), 800);
    EXPECT_EQ(UnreachableButtons(form, overflowing), std::vector<std::string>{}) << "800 pixels, no control window";

    form.Control()->show();
    form.showMaximized();
    Settle();
    form.PlaceControlWindow(TControlView::LayoutVertical, true);
    Settle();
    ASSERT_TRUE(form.Control()->frameGeometry().intersects(
        form.Bars().Get(ToolBars::Main)->geometry().translated(form.mapToGlobal(QPoint(0, 0)))))
        << "the control window covers the end of the main bar";
    EXPECT_EQ(UnreachableButtons(form, overflowing), std::vector<std::string>{}) << "maximised";
    EXPECT_GT(overflowing, 0);

    // The overflow button drops its menu, whose entries run the commands.
    QToolButton* more = form.Bars().MoreButton(ToolBars::Main);
    ASSERT_TRUE(ToolBarsClickable(more, form));
    QTest::mouseClick(more, Qt::LeftButton);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu, more->findChild<QMenu*>());
    QAction* last = menu->actions().back();
    auto* command = qobject_cast<TAction*>(last->data().value<QObject*>());
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->objectName(), QStringLiteral("HelpContents"));
    EXPECT_EQ(last->text(), QStringLiteral("目录")) << "no access letter: the entries come from several menus";
    EXPECT_TRUE(last->shortcuts().isEmpty()) << "the command keeps its key to itself";
    int runs = 0;
    command->OnExecute = [&](TAction*) { ++runs; };
    last->trigger();
    EXPECT_EQ(runs, 1);
    menu->close();
    form.showNormal();
    ClearToolBarSettings();
}

// While a modal window blocks the main window its tool buttons read disabled and show the disabled face; they read
// enabled again after it closes.
TEST(ToolBars, TheButtonsLookAsTheyActWhileAModalWindowIsUp)
{
    ClearToolBarSettings();
    ShellTest::MainProgram program;
    TMainForm& form = *program.form;
    program.form->UpdateActions();
    const std::vector<TSlickButton*> buttons = form.Bars().Buttons(ToolBars::Main);
    ASSERT_FALSE(buttons.empty());
    TSlickButton* open = nullptr;
    for (TSlickButton* b : buttons)
        if (b->Action()->objectName() == QStringLiteral("FileOpen"))
            open = b;
    ASSERT_NE(open, nullptr);
    ASSERT_TRUE(open->Action()->isEnabled());
    // Every button of the main and effect bars, and their overflow buttons.
    auto enabled = [&] {
        std::vector<bool> states;
        for (int bar : {ToolBars::Main, ToolBars::Effect}) {
            for (TSlickButton* b : form.Bars().Buttons(bar))
                states.push_back(b->isEnabled());
            if (QToolButton* more = form.Bars().MoreButton(bar))
                states.push_back(more->isEnabled());
        }
        return states;
    };
    const QImage before = open->grab().toImage();
    std::vector<bool> during;
    QImage duringFace;
    SxTest::AnswerModal<TKeyboardForm>([&](TKeyboardForm& dialog) {
        during = enabled();
        duringFace = open->grab().toImage();
        QTest::mouseClick(dialog.ButtonCancel, Qt::LeftButton);
    });
    ASSERT_TRUE(program.Action("OptionKeyboard")->Execute());
    EXPECT_EQ(during, std::vector<bool>(enabled().size(), false));
    EXPECT_NE(duringFace, before) << "the disabled face";
    EXPECT_EQ(enabled(), std::vector<bool>(during.size(), true));
    EXPECT_EQ(open->grab().toImage(), before);
}

// The control window's buttons too: while a modal window is up every one of them reads disabled and the ones that show
// show the disabled face; after it closes each reads and looks as before, a button disabled on its own (stop, with
// nothing playing) still disabled.
TEST(ToolBars, TheControlWindowsButtonsLookAsTheyActWhileAModalWindowIsUp)
{
    ClearToolBarSettings();
    ShellTest::MainWithASound program("control-buttons.wav");
    ASSERT_NE(program.view, nullptr);
    TControlView* control = program.form->Control();
    ASSERT_NE(control, nullptr);
    control->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(control));
    program.form->UpdateActions();
    const QList<TBitton*> buttons = control->Panel->findChildren<TBitton*>();
    ASSERT_GE(buttons.size(), 10);
    struct Look {
        bool enabled;    // takes input
        bool ownEnabled; // enabled on its own
        QImage face;     // as drawn, for a button that shows
    };
    const auto looks = [&] {
        std::vector<Look> all;
        for (TBitton* b : buttons)
            all.push_back({b->isEnabled(), b->GetEnabled(), b->isVisible() ? b->grab().toImage() : QImage()});
        return all;
    };
    const std::vector<Look> before = looks();
    ASSERT_TRUE(control->PlayButtonGreen->isVisible() && control->PlayButtonGreen->GetEnabled()) << "a sound to play";
    ASSERT_FALSE(control->StopButton->GetEnabled()) << "nothing plays: stop is disabled on its own";
    std::vector<Look> during;
    SxTest::AnswerModal<TKeyboardForm>([&](TKeyboardForm& dialog) {
        during = looks();
        QTest::mouseClick(dialog.ButtonCancel, Qt::LeftButton);
    });
    ASSERT_TRUE(program.Action("OptionKeyboard")->Execute());
    ASSERT_EQ(during.size(), before.size());
    const std::vector<Look> after = looks();
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        SCOPED_TRACE(buttons[i]->objectName().toStdString());
        EXPECT_FALSE(during[i].enabled);
        if (before[i].ownEnabled && !before[i].face.isNull()) {
            EXPECT_NE(during[i].face, before[i].face) << "the disabled face";
        }
        EXPECT_EQ(after[i].enabled, before[i].enabled);
        EXPECT_EQ(after[i].ownEnabled, before[i].ownEnabled);
        EXPECT_EQ(after[i].face, before[i].face);
    }
    EXPECT_FALSE(after[buttons.indexOf(control->StopButton)].ownEnabled);
}

// A control of the program's own as it reads and looks.
struct ControlLook {
    bool enabled;    // takes input
    bool ownEnabled; // enabled on its own
    QImage face;     // as drawn, for a control that shows
};

ControlLook LookOf(QWidget* w)
{
    bool own = !w->testAttribute(Qt::WA_ForceDisabled);
    if (auto* button = qobject_cast<TBitton*>(w))
        own = button->GetEnabled();
    else if (auto* fader = qobject_cast<TFader*>(w))
        own = fader->GetEnabled();
    return {w->isEnabled(), own, w->isVisible() ? w->grab().toImage() : QImage()};
}

// A click on the menu bar's first menu (文件) as the window system delivers it; answers whether a menu dropped.
bool FileMenuDrops(TMainForm& form)
{
    QMenuBar* bar = form.menuBar();
    const QPoint at = bar->mapTo(&form, bar->actionGeometry(bar->actions().front()).center());
    QTest::mouseClick(form.windowHandle(), Qt::LeftButton, {}, at);
    QWidget* popup = QApplication::activePopupWidget();
    if (popup)
        popup->close();
    return popup != nullptr;
}

// A click on a button of a window as the window system delivers it.
void ClickThrough(QWidget* button)
{
    QWidget* window = button->window();
    QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, button->mapTo(window, button->rect().center()));
}

// Clicks the OK button of a message box.
void ClickOk(QWidget& box)
{
    for (QPushButton* b : box.findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("确定"))
            ClickThrough(b);
}

// The effect's settings window, once it shows.
TEffectWrapper* ShowingEffect()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* effect = qobject_cast<TEffectWrapper*>(w); effect && effect->isVisible())
            return effect;
    return nullptr;
}

// Under every kind of modal window (Qt's file dialog, a message box, an effect's settings window, a box over that
// one), each control of the control window (its picture buttons, its faders with their buttons and thumbs) and the
// main window's menu bar and tool bars read and look as they act: out of use, with the disabled face, and a click on
// 文件 opens nothing. Once it has gone, each reads and looks as before, a control disabled on its own (stop, with
// nothing playing) still disabled.
TEST(ToolBars, EverythingAModalWindowBlocksLooksAsItActs)
{
    ClearToolBarSettings();
    ShellTest::MainWithASound program("blocked-look.wav");
    ASSERT_NE(program.view, nullptr);
    TMainForm& form = *program.form;
    TControlView* control = form.Control();
    ASSERT_NE(control, nullptr);
    control->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(control));
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    form.UpdateActions();
    std::vector<QWidget*> controlParts;
    for (QWidget* w : control->Panel->findChildren<QWidget*>())
        if (qobject_cast<TBitton*>(w) || qobject_cast<TFader*>(w))
            controlParts.push_back(w);
    ASSERT_GE(controlParts.size(), 12u) << "nine buttons and three faders";
    const std::vector<QWidget*> mainParts = {form.menuBar(), form.Bars().Holder(ToolBars::Main),
                                             form.Bars().Holder(ToolBars::Effect)};
    auto looks = [](const std::vector<QWidget*>& parts) {
        std::vector<ControlLook> all;
        for (QWidget* w : parts)
            all.push_back(LookOf(w));
        return all;
    };
    auto name = [](QWidget* w, size_t i) {
        return std::string(w->metaObject()->className()) + " " + std::to_string(i) + " " +
               w->objectName().toStdString();
    };
    TEffectAction* doppler = nullptr;
    for (TEffectAction* a : form.EffectActions())
        if (a->EffectLocation() == MakePluginLocation(BuiltinModuleName, InterfaceText(Text::Doppler)))
            doppler = a;
    ASSERT_NE(doppler, nullptr);
    ASSERT_TRUE(FileMenuDrops(form)) << "a click on 文件 drops its menu while nothing blocks the window";

    struct Case {
        const char* what;
        // Runs the command whose modal window shows; `during` runs while it is up and the window is closed after.
        std::function<void(std::function<void()> during)> run;
    } cases[] = {
        {"the Open dialog",
         [&](std::function<void()> during) {
             SxTest::AnswerModal<QFileDialog>([during](QFileDialog& dialog) {
                 during();
                 ClickThrough(dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel));
             });
             ASSERT_TRUE(program.Action("FileOpen")->Execute());
         }},
        {"a message box",
         [&](std::function<void()> during) {
             SxTest::AnswerModal<TForm>([during](TForm& box) {
                 during();
                 ClickOk(box);
             });
             EXPECT_EQ(MessageDlg("一个消息", mtInformation, mbOK), mrOk);
         }},
        {"an effect's settings window",
         [&](std::function<void()> during) {
             SxTest::PollUntil([during] {
                 TEffectWrapper* effect = ShowingEffect();
                 if (effect) {
                     during();
                     ClickThrough(effect->ButtonCancel);
                 }
                 return effect != nullptr;
             });
             doppler->trigger();
         }},
        {"a message box over an effect's settings window",
         [&](std::function<void()> during) {
             SxTest::PollUntil([during] {
                 TEffectWrapper* effect = ShowingEffect();
                 if (effect) {
                     SxTest::AnswerModal<TForm>([during](TForm& box) {
                         during();
                         ClickOk(box);
                     });
                     EXPECT_EQ(MessageDlg("一个消息", mtInformation, mbOK), mrOk);
                     ClickThrough(effect->ButtonCancel);
                 }
                 return effect != nullptr;
             });
             doppler->trigger();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<ControlLook> controlBefore = looks(controlParts);
        const std::vector<ControlLook> mainBefore = looks(mainParts);
        ASSERT_TRUE(control->PlayButtonGreen->GetEnabled()) << "a sound to play";
        ASSERT_FALSE(control->StopButton->GetEnabled()) << "nothing plays: stop is disabled on its own";
        std::vector<ControlLook> controlDuring, mainDuring;
        bool fileMenuDropped = true;
        bool shown = false;
        c.run([&] {
            shown = true;
            controlDuring = looks(controlParts);
            mainDuring = looks(mainParts);
            fileMenuDropped = FileMenuDrops(form);
        });
        ASSERT_TRUE(shown);
        const std::vector<ControlLook> controlAfter = looks(controlParts);
        const std::vector<ControlLook> mainAfter = looks(mainParts);
        EXPECT_FALSE(fileMenuDropped) << "a click on 文件 opens nothing";
        for (size_t i = 0; i < controlParts.size(); ++i) {
            SCOPED_TRACE(name(controlParts[i], i));
            const ControlLook& before = controlBefore[i];
            EXPECT_FALSE(controlDuring[i].enabled);
            if (before.ownEnabled && !before.face.isNull()) {
                EXPECT_NE(controlDuring[i].face, before.face) << "the disabled face";
            }
            EXPECT_EQ(controlAfter[i].enabled, before.enabled);
            EXPECT_EQ(controlAfter[i].ownEnabled, before.ownEnabled);
            EXPECT_EQ(controlAfter[i].face, before.face);
        }
        for (size_t i = 0; i < mainParts.size(); ++i) {
            SCOPED_TRACE(name(mainParts[i], i));
            const ControlLook& before = mainBefore[i];
            ASSERT_TRUE(before.enabled && !before.face.isNull());
            EXPECT_FALSE(mainDuring[i].enabled);
            EXPECT_NE(mainDuring[i].face, before.face) << "the disabled face";
            EXPECT_TRUE(mainAfter[i].enabled);
            EXPECT_TRUE(mainAfter[i].ownEnabled);
            EXPECT_EQ(mainAfter[i].face, before.face);
        }
        EXPECT_TRUE(FileMenuDrops(form)) << "the menu bar takes clicks again";
    }
    ClearToolBarSettings();
}

TEST(ToolBarDialog, OkWritesALayoutThatReadsBackTheSame)
{
    ClearToolBarSettings();
    ShellTest::MainProgram program;
    TMainForm& form = *program.form;
    const std::string stored = ToolBars::DefaultMainLayout();
    {
        TToolBarForm dialog(form);
        // The built-in layout shows as it is, less the commands this build does not have.
        std::vector<std::string> known;
        for (const std::string& item : SplitToolBarLayout(stored))
            if (item == kSep || form.FindAction(QString::fromStdString(item)))
                known.push_back(item);
        EXPECT_EQ(dialog.MainLayoutText(), JoinToolBarLayout(known));
        // Take the first button off the bar, add the first available command at the end, and hide the effect bar.
        TArrangerFrame* arranger = dialog.MainArranger;
        arranger->ToBar->clearSelection();
        arranger->ToBar->item(0)->setSelected(true);
        arranger->RemoveExecute();
        arranger->FromBar->clearSelection();
        arranger->FromBar->item(1)->setSelected(true);
        arranger->AddExecute();
        dialog.EffectVisible->setChecked(false);
        const std::string shown = dialog.MainLayoutText();
        EXPECT_NE(shown, stored);
        dialog.ButtonOk->Click();
        EXPECT_EQ(SXRegistry("Tool Bar", "MainToolBar").ReadString("List", ""), shown);
        EXPECT_FALSE(SXRegistry("Tool Bar", "EffectToolBar").ReadBool("Visible", true));
        EXPECT_TRUE(form.Bars().Get(ToolBars::Effect)->isHidden());
        std::vector<std::string> names;
        for (const auto& [name, x] : Buttons(form, ToolBars::Main))
            names.push_back(name);
        std::vector<std::string> items;
        for (const std::string& item : SplitToolBarLayout(shown))
            if (item != kSep && form.FindAction(QString::fromStdString(item)))
                items.push_back(item);
        EXPECT_EQ(names, items);
    }
    {
        TToolBarForm dialog(form);
        EXPECT_EQ(dialog.MainLayoutText(), SXRegistry("Tool Bar", "MainToolBar").ReadString("List", ""));
        EXPECT_FALSE(dialog.EffectVisible->isChecked());
    }
    ClearToolBarSettings();
}

TEST(ToolBarKeyboard, TheKeyboardFileIsMergedOverTheBuiltInKeysAtStartUp)
{
    std::filesystem::remove(KeyboardFileName());
    std::map<std::string, int> builtin;
    {
        ShellTest::MainProgram program;
        const ShortcutActions sets = program.form->ShortcutSets();
        for (const auto* list : {&sets.Main, &sets.Control})
            for (TAction* a : *list)
                if (!a->objectName().isEmpty())
                    builtin[a->objectName().toStdString()] =
                        a->shortcut().isEmpty() ? 0 : a->shortcut()[0].toCombined();
    }
    // Each key with one action after a start without a file.
    std::map<int, int> holders;
    for (const auto& [name, key] : builtin) {
        if (key) {
            EXPECT_EQ(++holders[key], 1) << name;
        }
    }

    const std::vector<std::pair<std::string, std::string>> lines = {
        {"EditCopy", "Ctrl+K"},     {"ViewAll", "ctrl+k"},   {"EditCut", ""},
        {"NoSuchAction", "Ctrl+V"}, {"editselectall", "F9"}, {"FileOpen", "Ctrl+Shift+O"},
        {"FileNew", "Shift+Ctrl+O"}};
    std::string file = "\xEF\xBB\xBF";
    for (const auto& [name, key] : lines)
        file += name + "=" + key + "\n";
    {
        std::ofstream out(KeyboardFileName(), std::ios::binary);
        out << file;
    }
    // The rule, computed here with Qt's reading of the key texts: a key goes to the last line that names it; a line for
    // no action is left out and takes no key.
    std::map<std::string, int> expected = builtin;
    for (const auto& [name, text] : lines) {
        const bool action = std::any_of(expected.begin(), expected.end(), [&](const auto& held) {
            return QString::fromStdString(held.first).compare(QString::fromStdString(name), Qt::CaseInsensitive) == 0;
        });
        if (!action)
            continue;
        const int key =
            text.empty()
                ? 0
                : QKeySequence::fromString(QString::fromStdString(text), QKeySequence::PortableText)[0].toCombined();
        if (key) {
            for (auto& [other, held] : expected)
                if (held == key)
                    held = 0;
        }
        for (auto& [other, held] : expected)
            if (QString::fromStdString(other).compare(QString::fromStdString(name), Qt::CaseInsensitive) == 0)
                held = key;
    }
    ShellTest::MainProgram program;
    const ShortcutActions sets = program.form->ShortcutSets();
    std::map<std::string, int> actual;
    for (const auto* list : {&sets.Main, &sets.Control})
        for (TAction* a : *list)
            if (!a->objectName().isEmpty())
                actual[a->objectName().toStdString()] = a->shortcut().isEmpty() ? 0 : a->shortcut()[0].toCombined();
    EXPECT_EQ(actual, expected);
    EXPECT_EQ(actual["EditPaste"], (Qt::CTRL | Qt::Key_V).toCombined()) << "NoSuchAction takes no key";
    EXPECT_EQ(actual["FileNew"], (Qt::SHIFT | Qt::CTRL | Qt::Key_O).toCombined());
    std::filesystem::remove(KeyboardFileName());
}
