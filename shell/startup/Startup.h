// The process entry: the single-instance hand-over, the application object and the main window, the message
// loop and the clean-up after it. The main window itself comes from a factory, so the entry runs the same with
// the program's main window and with a stand-in. Batch mode makes no main window (BatchMode.h).
//
// Main thread only.
#pragma once

#include <memory>

class QString;
class QWidget;
class StartupRequest;

class MainWindowFactory {
public:
    virtual ~MainWindowFactory() = default;
    // Constructs the main window, which attaches itself to requests as their host (StartupRequest::SetHost),
    // calls BeginConstruction first and EndConstruction last. Null, or an exception, when the construction failed
    // (it has shown why); the program then ends.
    virtual std::unique_ptr<QWidget> CreateMainWindow(StartupRequest& requests) = 0;
};

// Runs the program and answers its exit status: 0, or 1 for a command-line batch in which not every file succeeded.
int SonatrixMain(int argc, char** argv, MainWindowFactory& factory);

// A file-size limit or a closed pipe must fail the write that meets it (a status the save handles and cleans up
// after), not end the process with its temporary files left behind: both signals are ignored.
void IgnoreWriteSignals();

// Window placement needs X11: under Wayland, when XWayland is there (DISPLAY is set) and no platform was asked
// for, the xcb platform is asked for. Answers whether it was.
bool PreferX11();

// Qt's own dialogs and buttons (the file dialogs' labels, the standard buttons) in simplified Chinese, like the
// program's own texts: installs Qt's translation "qtbase_zh_CN" from folder (Qt's translations folder by
// default) into the running application. Without the translation Qt keeps its English texts, which is no error:
// answers whether it was installed.
bool InstallQtTranslation(const QString& folder);
bool InstallQtTranslation();

// Qt's own formatting (the dates and sizes in the file dialogs, the names of file types) follows the interface's
// language, simplified Chinese, whatever the environment's locale: Qt reads its system locale from the environment
// once, so BeginChineseLocale runs before the application object is made (the C library still takes the
// environment's locale, as it would have) and EndChineseLocale after it, which has Qt read its locale now and puts
// the environment back for the programs this one starts. The program's own numbers never depend on either: it reads
// and writes them in the C locale.
void BeginChineseLocale();
void EndChineseLocale();

// Whether a screen reader runs, read once at start-up (false until then).
bool ScreenReaderFlag();

// Where a start goes, for the benchmark that prints it: the note is called with the name of each phase of the start
// as the phase ends (the single-instance check, the application object, Qt's translation and the program's handlers;
// in batch mode the settings, the effect and the format managers, the run, the options kept at exit and the managers'
// end). None by default.
void SetStartPhaseNote(void (*note)(const char* phase));
void NoteStartPhase(const char* phase);
