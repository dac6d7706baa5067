#include "platform/ui/Form.h"
#include "platform/ui/CustomControl.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Idle.h"
#include "platform/ui/ModalLoop.h"
#include "tests/support/TestContext.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

namespace {

// Runs step once the modal loop of form has started.
void WhenShown(std::function<void()> step)
{
    QTimer::singleShot(0, SxTest::TestContext(), std::move(step));
}

struct Dialog {
    TForm form;
    TButton* ok;
    TButton* cancel;
    QLineEdit* edit;
    Dialog()
    {
        form.resize(200, 100);
        edit = new QLineEdit(&form);
        edit->setGeometry(5, 5, 100, 20);
        ok = new TButton(&form, "确定");
        ok->setGeometry(10, 60, 75, 25);
        ok->SetModalResult(mrOk);
        ok->setDefault(true);
        cancel = new TButton(&form, "取消");
        cancel->setGeometry(90, 60, 75, 25);
        cancel->SetModalResult(mrCancel);
        cancel->SetCancel(true);
    }
    void Click(QWidget* w)
    {
        QTest::mouseClick(form.windowHandle(), Qt::LeftButton, {}, w->mapTo(&form, w->rect().center()));
    }
    void Key(int key) { QTest::keyClick(form.windowHandle(), Qt::Key(key)); }
};

TEST(Form, ButtonsCarryTheirModalResult)
{
    Dialog d;
    WhenShown([&] { d.Click(d.ok); });
    EXPECT_EQ(d.form.ShowModal(), mrOk);
    EXPECT_FALSE(d.form.isVisible());
    WhenShown([&] { d.Click(d.cancel); });
    EXPECT_EQ(d.form.ShowModal(), mrCancel);
}

TEST(Form, EscapeRejectAndTheCloseBoxGiveCancel)
{
    Dialog d;
    int cancelClicks = 0;
    d.cancel->OnClick = [&] { ++cancelClicks; };
    WhenShown([&] { d.Key(Qt::Key_Escape); });
    EXPECT_EQ(d.form.ShowModal(), mrCancel);
    EXPECT_EQ(cancelClicks, 1); // Escape clicks the Cancel button

    WhenShown([&] { d.form.reject(); });
    EXPECT_EQ(d.form.ShowModal(), mrCancel);
    WhenShown([&] { d.form.close(); });
    EXPECT_EQ(d.form.ShowModal(), mrCancel);

    // Without a Cancel button Escape still gives Cancel, never 0.
    TForm bare;
    bare.resize(50, 50);
    WhenShown([&] { QTest::keyClick(bare.windowHandle(), Qt::Key_Escape); });
    EXPECT_EQ(bare.ShowModal(), mrCancel);
    WhenShown([&] { bare.done(0); });
    EXPECT_EQ(bare.ShowModal(), mrCancel);
}

TEST(Form, OnClickMayTakeTheResultBackAndCloseQueryMayRefuse)
{
    Dialog d;
    int clicks = 0;
    d.ok->OnClick = [&] {
        EXPECT_EQ(d.form.ModalResult(), mrOk); // set before the handler runs
        if (++clicks == 1)
            d.form.SetModalResult(mrNone);
    };
    int queries = 0;
    d.form.OnCloseQuery = [&](bool& canClose) { canClose = ++queries > 1; };
    // First OK: taken back by OnClick. Second: refused by the close query. Third: closes.
    WhenShown([&] {
        d.Click(d.ok);
        QTimer::singleShot(0, SxTest::TestContext(), [&] {
            EXPECT_TRUE(d.form.isVisible());
            EXPECT_EQ(queries, 0);
            d.Click(d.ok);
            QTimer::singleShot(0, SxTest::TestContext(), [&] {
                EXPECT_TRUE(d.form.isVisible());
                EXPECT_EQ(d.form.ModalResult(), mrNone); // a refused close sets the result back
                d.Key(Qt::Key_Return);
            });
        });
    });
    EXPECT_EQ(d.form.ShowModal(), mrOk);
    EXPECT_EQ(clicks, 3);
    EXPECT_EQ(queries, 2);
}

TEST(Form, ControlWalkFollowsCreationOrder)
{
    TForm form;
    auto* a = new QWidget(&form);
    auto* b = new QWidget(&form);
    auto* a1 = new QWidget(a);
    std::vector<QWidget*> seen;
    WalkControls(&form, [&](QWidget* w) {
        seen.push_back(w);
        return true;
    });
    EXPECT_EQ(seen, (std::vector<QWidget*>{a, a1, b}));
    EXPECT_EQ(GetParentForm(a1), &form);
}

TEST(Form, OwnerIsDisabledAndRestoredOnce)
{
    QWidget owner;
    OwnerDisabler d;
    d.Disable(&owner);
    d.Disable(&owner); // a second disable keeps the state saved first
    EXPECT_FALSE(owner.isEnabled());
    d.Restore();
    EXPECT_TRUE(owner.isEnabled());
    owner.setEnabled(false);
    d.Restore(); // only once
    EXPECT_FALSE(owner.isEnabled());

    QWidget disabled;
    disabled.setEnabled(false);
    d.Disable(&disabled);
    d.Restore();
    EXPECT_FALSE(disabled.isEnabled());
    {
        auto gone = std::make_unique<QWidget>();
        d.Disable(gone.get());
    }
    d.Restore(); // the owner was destroyed meanwhile
}

TEST(MessageBox, StandardBoxHasChineseCaptionsAndHelp)
{
    ASSERT_EQ(CurrentMessageSink(), nullptr);
    std::vector<std::string> opened;
    SetHelpHandler([&](const std::string& topic) { opened.push_back(topic); });
    QStringList captions;
    WhenShown([&] {
        auto* box = qobject_cast<TForm*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        TButton* no = nullptr;
        TButton* help = nullptr;
        WalkControls(box, [&](QWidget* w) {
            if (auto* b = qobject_cast<TButton*>(w)) {
                captions << b->text();
                if (b->text() == "否")
                    no = b;
                if (b->text() == "帮助")
                    help = b;
            }
            return true;
        });
        ASSERT_TRUE(no && help);
        help->click(); // opens the topic, the box stays
        QTimer::singleShot(0, SxTest::TestContext(), [no] { no->click(); });
    });
    EXPECT_EQ(MessageDlg("保存?", mtConfirmation, mbYesNoCancel, "FileSave.html"), mrNo);
    EXPECT_EQ(captions, (QStringList{"是", "否", "取消", "帮助"}));
    EXPECT_EQ(opened, (std::vector<std::string>{"FileSave.html"}));
    SetHelpHandler(nullptr);

    // Escape in a box without Cancel answers the way that changes nothing: No.
    WhenShown([] { QTest::keyClick(QApplication::activeModalWidget()->windowHandle(), Qt::Key_Escape); });
    EXPECT_EQ(MessageDlg("x", mtWarning, mbYesNo, {}, mrYes), mrNo);
}

TEST(MessageBox, ScriptedSinkRecordsAndAnswers)
{
    {
        ScriptedMessageSink sink;
        sink.Answers = {mrYes};
        EXPECT_EQ(MessageDlg("a", mtWarning, mbYesNo, "Topic.html"), mrYes);
        EXPECT_EQ(MessageDlg("b", mtError, mbOK), mrOk);
        ASSERT_EQ(sink.Shown.size(), 2u);
        EXPECT_EQ(sink.Shown[0].HelpTopic, "Topic.html");
        EXPECT_EQ(sink.Shown[1].Type, mtError);
    }
    EXPECT_EQ(CurrentMessageSink(), nullptr);
}

class Recorder : public TCustomControl {
public:
    std::vector<std::string> events;
    int paints = 0;

protected:
    void Paint() override
    {
        ++paints;
        Canvas()->Brush.Color = clNavy;
        Canvas()->FillRect(ClientRect());
    }
    void MouseDown(TMouseButton, TShiftState s, int x, int y) override
    {
        events.push_back(s & ssDouble ? "down2" : "down");
    }
    void MouseUp(TMouseButton, TShiftState, int, int) override { events.push_back("up"); }
    void DblClick() override { events.push_back("dbl"); }
};

TEST(CustomControl, DoubleClickOrderAndBackSurface)
{
    Recorder r;
    r.resize(40, 30);
    r.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&r));
    QTest::mouseDClick(r.windowHandle(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(r.events, (std::vector<std::string>{"down", "up", "dbl", "down2", "up"}));

    // Drawing on the surface outside a paint event reaches the screen without a new Paint, and a
    // saved area put back restores the painted pixels.
    QApplication::processEvents();
    int paints = r.paints;
    ASSERT_GE(paints, 1);
    QImage under = r.Canvas()->Grab({10, 0, 12, 30});
    r.Canvas()->Brush.Color = clRed;
    r.Canvas()->FillRect({10, 0, 12, 30});
    QApplication::processEvents();
    EXPECT_EQ(r.grab().toImage().pixelColor(10, 5), QColor(255, 0, 0));
    r.Canvas()->CopyRect({10, 0, 12, 30}, under, {0, 0, 2, 30});
    QApplication::processEvents();
    EXPECT_EQ(r.grab().toImage().pixelColor(10, 5), ToQColor(clNavy));
    EXPECT_EQ(r.paints, paints);
    r.Invalidate();
    r.Repaint();
    EXPECT_EQ(r.paints, paints + 1);
}

TEST(Idle, UpdateHandlersRunWhenTheQueueEmpties)
{
    IdleRunner::Install();
    TAction action;
    int updates = 0;
    bool state = false;
    action.OnUpdate = [&](TAction* a) {
        ++updates;
        a->setEnabled(state);
    };
    state = true;
    QTimer::singleShot(0, SxTest::TestContext(), [] {});
    QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QApplication::processEvents();
    EXPECT_GT(updates, 0);
    EXPECT_TRUE(action.isEnabled());
    int executed = 0;
    action.OnExecute = [&](TAction*) { ++executed; };
    state = false;
    EXPECT_FALSE(action.Execute()); // the update disabled it first
    state = true;
    EXPECT_TRUE(action.Execute());
    EXPECT_EQ(executed, 1);
}

TEST(Form, AModalWindowOpensAboveTheWindowsThatStayOnTop)
{
    KeepModalWindowsAboveStayOnTop();
    KeepModalWindowsAboveStayOnTop(); // once is enough, twice is harmless
    QWidget control(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint);
    control.resize(100, 40);
    TForm plain;
    plain.resize(60, 40);
    TForm onTop;
    onTop.resize(60, 40);
    onTop.SetStayOnTop(true);

    // Each way a modal window opens: the program's boxes, its forms, and Qt's own dialogs.
    struct Opening {
        const char* name;
        std::function<void()> open;
    } openings[] = {
        {"message box", [] { MessageDlg("x", mtConfirmation, mbYesNoCancel); }},
        {"form", [&] { plain.ShowModal(); }},
        {"file dialog", [] { QFileDialog(nullptr, "x").exec(); }},
        {"file dialog in the program's loop",
         [] {
             QFileDialog files(nullptr, "x");
             ExecModal(files);
         }},
        {"on-top form", [&] { onTop.ShowModal(); }},
    };
    for (bool controlShown : {false, true}) {
        control.setVisible(controlShown);
        for (const Opening& o : openings) {
            SCOPED_TRACE(std::string(o.name) + (controlShown ? " over the control window" : ""));
            QPointer<QWidget> modal;
            bool windowOnTop = false;
            bool widgetOnTop = false;
            WhenShown([&] {
                modal = QApplication::activeModalWidget();
                ASSERT_TRUE(modal && modal->windowHandle());
                widgetOnTop = modal->windowFlags() & Qt::WindowStaysOnTopHint;
                windowOnTop = modal->windowHandle()->flags() & Qt::WindowStaysOnTopHint;
                QTest::keyClick(modal->windowHandle(), Qt::Key_Escape);
            });
            o.open();
            const bool stays = controlShown || std::string(o.name) == "on-top form";
            EXPECT_EQ(widgetOnTop, stays);
            EXPECT_EQ(windowOnTop, stays);
            // Closed, a window is as it was made: only the form made to stay on top still does.
            if (modal) {
                EXPECT_EQ(bool(modal->windowFlags() & Qt::WindowStaysOnTopHint), std::string(o.name) == "on-top form");
                EXPECT_EQ(bool(modal->windowHandle()->flags() & Qt::WindowStaysOnTopHint),
                          std::string(o.name) == "on-top form");
            }
        }
    }
}

// A window the loop runs over an owner it disables blocks the others as a modal window does: while it shows it stays on
// top and the control window gives that up, so a click on the control window cannot bring it over the window; once it
// is gone each window stays on top as it was made to. The effect window stays on top of its own, a progress window
// need not.
TEST(Form, AWindowThatDisablesItsOwnerStandsAboveTheWindowsThatStayOnTop)
{
    KeepModalWindowsAboveStayOnTop();
    QWidget control(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint);
    control.resize(100, 40);
    control.show();
    QWidget owner;
    owner.resize(120, 80);
    owner.show();
    const auto staysOnTop = [](const QWidget& w) {
        return bool(w.windowFlags() & Qt::WindowStaysOnTopHint) && w.windowHandle() &&
               bool(w.windowHandle()->flags() & Qt::WindowStaysOnTopHint);
    };
    struct Case {
        const char* name;
        bool onTopOfItsOwn;
        bool ownLoop; // its own loop (an effect window, the batch window's wait), else shown for an operation
    } cases[] = {
        {"a window in its own loop", false, true},
        {"an on-top window in its own loop", true, true},
        {"a window shown for an operation", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TForm window;
        window.resize(60, 40);
        if (c.onTopOfItsOwn)
            window.SetStayOnTop(true);
        bool windowOnTop = false, controlOnTop = true;
        const auto look = [&] {
            windowOnTop = staysOnTop(window);
            controlOnTop = staysOnTop(control);
        };
        if (c.ownLoop) {
            ModalRun run;
            run.Window = &window;
            run.Owner = &owner;
            run.DisableOwner = true;
            run.WantsEnd = [&] { return window.ModalResult() != mrNone; };
            WhenShown([&] {
                look();
                window.SetModalResult(mrCancel);
            });
            RunModalLoop(run);
        } else {
            OwnedWindow shown;
            shown.Show(&window, &owner);
            look();
            shown.End();
        }
        EXPECT_TRUE(windowOnTop);
        EXPECT_FALSE(controlOnTop);
        EXPECT_TRUE(staysOnTop(control));
        EXPECT_EQ(staysOnTop(window), c.onTopOfItsOwn);
        EXPECT_TRUE(owner.isEnabled());
    }
}

} // namespace

namespace {

TEST(Form, HidingAModalFormEndsItAsCancelled)
{
    TForm form;
    form.resize(40, 40);
    form.OnCloseQuery = [](bool& canClose) { canClose = false; };
    QTimer::singleShot(0, &form, [&] { form.hide(); });
    EXPECT_EQ(form.ShowModal(), mrCancel);
}

} // namespace
