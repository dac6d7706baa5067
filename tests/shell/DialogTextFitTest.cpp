// Every dialog of the program, opened as a user opens it with the main window as its owner, shows each text whole:
// no label, caption, group title or number field of it is narrower than its text in the font in use (a number
// field is measured with its widest value). The dialogs come from every menu entry that opens one (the effect pages
// among them) with a sound open, a selection, a clip and a cue, from the commands that have only a key, and from the
// dialogs they open in turn. Each is closed again as it came. A picture of every dialog goes to the shot folder for a
// person to look at.
#include "ShellFixtures.h"

#include "components/Action.h"
#include "display/WaveView.h"
#include "engine/AudioEditor.h"
#include "formats/AudioManager.h"
#include "formats/AudioPage.h"
#include "formats/FormatTexts.h"
#include "pages/formats/FormAssociateFormat.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/TextFit.h"
#include "plugins/PluginManager.h"
#include "shell/control/ControlView.h"
#include "shell/options/FormFootPedal.h"
#include "shell/startup/FormShutdown.h"
#include "shell/options/FormStartupOptions.h"
#include "tools/batch/FormAddEdit.h"
#include "tools/cues/FormAutoCue.h"
#include "tools/batch/FormBatch.h"
#include "tools/batch/FormBatchProgress.h"
#include "tools/net/FormCDDB.h"
#include "tools/cd/FormCDSaveTracks.h"
#include "tools/chains/FormChain.h"
#include "tools/expression/FormExpression.h"
#include "tools/dialogs/FormFileFormat.h"
#include "tools/batch/FormFilePattern.h"
#include "tools/net/FormHTTP.h"
#include "visuals/VisualCatalogue.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionGroupBox>
#include <QTabWidget>
#include <QTextDocumentFragment>
#include <QTimer>

#include <iostream>
#include <map>
#include <set>

using namespace ShellTest;

namespace {

// What one control shows and the room it has for it, measured as the style draws it.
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
        for (QObject* child : parent->children()) {
            auto* w = qobject_cast<QWidget*>(child);
            if (!w || w->isWindow() || !w->isVisibleTo(window) || qobject_cast<QTabWidget*>(w))
                continue;
            Control(w);
            if (!qobject_cast<QAbstractScrollArea*>(w) && !qobject_cast<QComboBox*>(w) &&
                !qobject_cast<QAbstractSpinBox*>(w))
                Below(w, window);
        }
    }

    void Control(QWidget* w)
    {
        const QStyle* style = w->style();
        if (auto* label = qobject_cast<QLabel*>(w)) {
            if (label->wordWrap() || label->text().isEmpty())
                return;
            QString text = label->text();
            if (label->textFormat() != Qt::PlainText && Qt::mightBeRichText(text))
                text = QTextDocumentFragment::fromHtml(text).toPlainText();
            const int flags = label->buddy() ? Qt::TextShowMnemonic : 0;
            Check(w, text, w->fontMetrics().size(flags, text).width(),
                  label->contentsRect().width() - 2 * label->margin());
        } else if (auto* button = qobject_cast<QPushButton*>(w)) {
            if (button->text().isEmpty())
                return;
            QStyleOptionButton option;
            option.initFrom(button);
            option.text = button->text();
            const QRect contents = style->subElementRect(QStyle::SE_PushButtonContents, &option, button);
            const int icon = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
            Check(w, button->text(), Shown(w, button->text()) + icon, contents.width());
        } else if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w)) {
            auto* box = static_cast<QAbstractButton*>(w);
            if (box->text().isEmpty())
                return;
            QStyleOptionButton option;
            option.initFrom(box);
            option.text = box->text();
            const auto element =
                qobject_cast<QCheckBox*>(w) ? QStyle::SE_CheckBoxContents : QStyle::SE_RadioButtonContents;
            Check(w, box->text(), Shown(w, box->text()), style->subElementRect(element, &option, box).width());
        } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
            if (group->title().isEmpty())
                return;
            QStyleOptionGroupBox option;
            option.initFrom(group);
            option.text = group->title();
            option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
            const QRect label = style->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group);
            Check(w, group->title(), Shown(w, group->title()), group->width() - 2 * std::max(label.left(), 0));
        } else if (auto* box = qobject_cast<QComboBox*>(w)) {
            int room = 0;
            if (QLineEdit* edit = box->lineEdit()) {
                room = EditRoom(edit);
            } else {
                QStyleOptionComboBox option;
                option.initFrom(box);
                room = style->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box).width();
            }
            // A list to choose from shows its choice; a number field any value of its range. A box the user types
            // a name into holds free text.
            if (auto* source = dynamic_cast<WidestTextSource*>(w))
                Check(w, source->WidestText(), Shown(w, source->WidestText()), room);
            else if (!box->isEditable())
                Check(w, box->currentText(), Shown(w, box->currentText()), room);
        } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            if (auto* source = dynamic_cast<WidestTextSource*>(w))
                Check(w, source->WidestText(), Shown(w, source->WidestText()), EditRoom(edit));
        }
    }

    static int Shown(QWidget* w, const QString& text)
    {
        return w->fontMetrics().size(Qt::TextShowMnemonic, text).width();
    }

    // Where a line edit draws its text: inside its frame, two pixels in from either side.
    static int EditRoom(QLineEdit* edit)
    {
        const int frame =
            edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, edit) : 0;
        const QMargins margins = edit->textMargins();
        return edit->contentsRect().width() - 2 * frame - 4 - margins.left() - margins.right();
    }

    void Check(QWidget* w, const QString& text, int needed, int room)
    {
        if (text.isEmpty() || needed <= room)
            return;
        cuts_.push_back(std::string(w->metaObject()->className()) + " \"" + text.toStdString() + "\" needs " +
                        std::to_string(needed) + " px, has " + std::to_string(room));
    }

    std::vector<std::string>& cuts_;
};

// Looks at every dialog as it shows: notes its cut texts and keeps a picture, then closes it, as often as it takes.
class DialogWalker : public QObject {
public:
    DialogWalker()
    {
        qApp->installEventFilter(this);
        closer_.setInterval(100);
        connect(&closer_, &QTimer::timeout, this, [this] { CloseSeen(); });
        closer_.start();
        QDir().mkpath(Folder());
    }
    ~DialogWalker() override { qApp->removeEventFilter(this); }

    // What a command opened: the classes and titles of the dialogs, in order.
    std::vector<std::string> Opened;
    // Per dialog, the texts it cuts.
    std::map<std::string, std::vector<std::string>> Cuts;
    std::set<std::string> Classes;
    // Dialogs the walker leaves open (a test that looks further in).
    std::function<void(QWidget*)> Inside;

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
        QTimer::singleShot(0, this, [this, window = QPointer<QWidget>(w)] {
            if (window)
                Look(window);
        });
        return false;
    }

private:
    static constexpr const char* kLookedAt = "sxLookedAt";

    static QString Folder() { return QStringLiteral(SX_SHOT_FOLDER "/dialogs"); }

    void Look(QWidget* window)
    {
        const std::string name =
            std::string(window->metaObject()->className()) + " " + window->windowTitle().toStdString();
        Opened.push_back(name);
        Classes.insert(window->metaObject()->className());
        std::vector<std::string> cuts;
        CutFinder(cuts).Window(window);
        Cuts[name] = cuts;
        QString file = QString::fromStdString(name);
        file.replace(QRegularExpression(QStringLiteral("[/\\\\:*?\"<>| ]+")), QStringLiteral("_"));
        window->grab().save(
            QStringLiteral("%1/%2-%3.png").arg(Folder()).arg(++shots_, 3, 10, QLatin1Char('0')).arg(file));
        if (Inside)
            Inside(window);
        // A progress window goes when its work is done: the dialog it leads to is the one to look at.
        if (window->inherits("TProgressForm"))
            return;
        closing_.push_back(window);
        Close(window);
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

    std::vector<QPointer<QWidget>> closing_;
    QTimer closer_;
    int shots_ = 0;
};

// Two seconds of stereo noise, made by sox once.
std::string SoundFile()
{
    const std::string path = SxTest::ScratchPath("fit.wav");
    if (!std::filesystem::exists(path)) {
        EXPECT_TRUE(SxTest::Shell("sox -n -r 44100 -c 2 -b 16 " + SxTest::Quote(path) + " synth 2 whitenoise vol 0.3"));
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

TEST(DialogTextFit, EveryDialogShowsItsTextsWhole)
{
    ScriptedMessageSink messages;
    messages.DefaultAnswer = mrCancel;
    MainProgram program;
    TWaveView* w = program.Open(SoundFile());
    ASSERT_NE(w, nullptr);
    // A selection, a clip and a cue: every command that needs one is enabled.
    w->SetSelection(4410, 44100, true);
    ASSERT_TRUE(program.Action("EditCopy")->Execute());
    ASSERT_TRUE(program.Action("EditCueDrop")->Execute());
    w->SetSelection(4410, 44100, true);
    program.form->UpdateActions();

    DialogWalker walker;
    std::vector<QAction*> entries;
    DialogEntries(program.form->menuBar()->actions(), entries);
    ASSERT_GE(entries.size(), 50u);
    std::vector<std::string> openedNothing;
    auto run = [&](QAction* a, const QString& name) {
        program.form->UpdateActions();
        std::cerr << "-- " << name.toStdString() << std::endl;
        const size_t before = walker.Opened.size();
        if (a->isEnabled())
            a->trigger();
        QTest::qWait(50);
        if (walker.Opened.size() == before)
            openedNothing.push_back(name.toStdString() + (a->isEnabled() ? "" : " (disabled)"));
    };
    for (QAction* a : entries)
        run(a, a->text());
    // The commands that have a key and no menu entry.
    for (const char* name : {"NavigationSetCursor"})
        run(program.Action(name), QString::fromLatin1(name));

    // The settings of every visual, as the control window's pane menu opens them.
    TControlView* control = program.form->Control();
    for (int i = 0; i < BuiltinVisualCount; ++i) {
        control->SetPaneVisual(0, MakePluginLocation(BuiltinModuleName, BuiltinVisualName(i)), false);
        control->SetupVisualPopup(0, ~0);
        const size_t before = walker.Opened.size();
        control->VisualPopupPropertiesClick();
        if (walker.Opened.size() == before)
            openedNothing.push_back(std::string("visual ") + BuiltinVisualName(i));
    }
    // The settings of every file type that has some, as Save As and the raw format's choice open them.
    for (int type = static_cast<int>(FormatText::TypeWave); type <= static_cast<int>(FormatText::TypeExtendedAudio);
         ++type) {
        PluginPtr<Sap::AudioFile> file(
            CurrentAudioManager()->CreateAudioFile(BuiltinModuleName, GetFormatText(static_cast<FormatText>(type))));
        if (file && (file->GetAbilities() & Sbase::AbilityHasSettings))
            CurrentAudioSettingsEditor().EditAudioFileSettings(file.get(), program.form.get(), false);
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
        const size_t before = walker.Opened.size();
        form->ShowModal();
        if (walker.Opened.size() == before)
            openedNothing.push_back(form->metaObject()->className());
    }
    {
        // A batch's progress goes when the batch is done.
        TBatchProgressForm progress(owner, 3, QStringLiteral("批处理"));
        progress.show();
        QTest::qWait(50);
        progress.hide();
    }
    {
        // The program's message box.
        MessageSink* scripted = SetMessageSink(nullptr);
        MessageDlg("当前用户的 Sonatrix 设置和预置没有找到。\n\n现在就要安装吗？", mtConfirmation, mbYesNoCancel,
                   "CheckForUpdates.html");
        SetMessageSink(scripted);
    }

    std::vector<std::string> cuts;
    for (const auto& [dialog, texts] : walker.Cuts)
        for (const std::string& text : texts)
            cuts.push_back(dialog + ": " + text);
    EXPECT_EQ(cuts, std::vector<std::string>{});
    std::string classes;
    for (const std::string& c : walker.Classes)
        classes += c + " ";
    std::cout << "dialogs looked at: " << walker.Opened.size() << "\nclasses: " << classes << "\n";
    for (const std::string& n : openedNothing)
        std::cout << "opened nothing: " << n << "\n";
}

} // namespace
