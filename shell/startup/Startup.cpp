#include "shell/startup/Startup.h"

#include "engine/Options.h"
#include "engine/Switches.h"
#include "platform/ui/Form.h"
#include "platform/ui/Idle.h"
#include "platform/ui/TextFit.h"
#include "shell/startup/BatchMode.h"
#include "shell/startup/HandOver.h"
#include "shell/startup/HandOverServer.h"
#include "shell/startup/StartupRequest.h"
#include "tools/common/Help.h"

#include <QAccessible>
#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTimer>
#include <QTranslator>
#include <QWidget>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

bool screenReader = false;
void (*startPhaseNote)(const char*) = nullptr;
constexpr const char* kChineseLocale = "zh_CN.UTF-8";
std::optional<std::string> savedLcAll;

// Runs the idle handler as an ordinary event once the queue has emptied and there is work for it, never nested.
class IdleDriver {
public:
    explicit IdleDriver(StartupRequest& requests) : requests_(requests)
    {
        IdleRunner::Install();
        IdleRunner::SetIdleHandler([this] { Check(); });
    }
    ~IdleDriver() { IdleRunner::SetIdleHandler({}); }
    IdleDriver(const IdleDriver&) = delete;
    IdleDriver& operator=(const IdleDriver&) = delete;

private:
    void Check()
    {
        if (posted_ || running_ || !requests_.IdleCheck())
            return;
        posted_ = true;
        // Tied to the driver: a call still pending when the loop has ended is dropped with it.
        QTimer::singleShot(0, &context_, [this] {
            posted_ = false;
            running_ = true;
            RunCommand([this] { requests_.ApplicationIdle(); });
            running_ = false;
        });
    }

    StartupRequest& requests_;
    QObject context_;
    bool posted_ = false;
    bool running_ = false;
};

// The names of kinds of files in the file dialogs ("Folder", "Drive") moved to a context of their own in Qt 6;
// Qt's Chinese catalogue still holds them under the file dialog's. This asks the catalogue there.
class MovedContextTranslator : public QTranslator {
public:
    explicit MovedContextTranslator(const QTranslator& catalogue)
        : QTranslator(QCoreApplication::instance()), catalogue_(catalogue)
    {
    }
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char* disambiguation, int n) const override
    {
        if (qstrcmp(context, "QAbstractFileIconProvider") != 0)
            return {};
        return catalogue_.translate("QFileDialog", source, disambiguation, n);
    }

private:
    const QTranslator& catalogue_;
};

// The message loop, with the idle handler serving the requests, until the program ends.
void RunMessageLoop(StartupRequest& requests)
{
    IdleDriver idle(requests);
    QApplication::exec();
}

// Batch mode: no main window; 1 when the run could not even start.
int RunBatchMode()
{
    StartupRequest requests;
    std::unique_ptr<BatchModeHost> host;
    try {
        host = std::make_unique<BatchModeHost>(requests);
    } catch (...) {
        return 1;
    }
    RunMessageLoop(requests);
    host.reset();
    NoteStartPhase("managers released");
    return requests.ExitStatus;
}

} // namespace

void IgnoreWriteSignals()
{
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

bool PreferX11()
{
    auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v && *v;
    };
    if (set("QT_QPA_PLATFORM") || !set("WAYLAND_DISPLAY") || !set("DISPLAY"))
        return false;
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    return true;
}

bool InstallQtTranslation(const QString& folder)
{
    // Owned by the application object, so they live exactly as long as the texts they translate.
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QStringLiteral("qtbase_zh_CN"), folder) || !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(new MovedContextTranslator(*translator));
    return true;
}

bool InstallQtTranslation()
{
    return InstallQtTranslation(QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}

void BeginChineseLocale()
{
    // What Qt's set-up would do with the environment as it is.
    std::setlocale(LC_ALL, "");
    const char* all = std::getenv("LC_ALL");
    savedLcAll = all ? std::optional<std::string>(all) : std::nullopt;
    // Where the C library has no such locale, Qt's own setlocale fails and leaves the one just set.
    setenv("LC_ALL", kChineseLocale, 1);
}

void EndChineseLocale()
{
    (void)QLocale::system();
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    if (savedLcAll)
        setenv("LC_ALL", savedLcAll->c_str(), 1);
    else
        unsetenv("LC_ALL");
}

bool ScreenReaderFlag()
{
    return screenReader;
}

void SetStartPhaseNote(void (*note)(const char* phase))
{
    startPhaseNote = note;
}

void NoteStartPhase(const char* phase)
{
    if (startPhaseNote)
        startPhaseNote(phase);
}

int SonatrixMain(int argc, char** argv, MainWindowFactory& factory)
{
    IgnoreWriteSignals();
    SetCommandLine(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));

    InstanceLock lock;
    if (ForwardToRunningInstance(lock))
        return 0;
    NoteStartPhase("instance");

    PreferX11();
    // The file dialogs are Qt's own everywhere, so the program's panels can be added to them.
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    BeginChineseLocale();
    QApplication app(argc, argv);
    EndChineseLocale();
    NoteStartPhase("application");
    QApplication::setApplicationName(QStringLiteral("Sonatrix"));
    InstallQtTranslation();
    screenReader = QAccessible::isActive();
    InstallHelpHandler();
    KeepModalWindowsAboveStayOnTop();
    FitFileDialogs();
    NoteStartPhase("translation");

    if (BatchModeRequested()) {
        // A batch has no window to open the files of a later copy in: that copy starts as the first one.
        lock.Release();
        return RunBatchMode();
    }

    StartupRequest requests;
    std::unique_ptr<QWidget> mainWindow;
    try {
        mainWindow = factory.CreateMainWindow(requests);
    } catch (...) {
        mainWindow.reset();
    }
    if (!mainWindow)
        return 0;
    SetMainForm(mainWindow.get());

    HandOverServer server([&](const std::string& text) { return requests.CopyData(text.data(), text.size()); });
    if (lock.Held())
        server.Listen(QString::fromStdString(InstanceSocketPath()));

    RunMessageLoop(requests);
    server.Close();
    requests.SetHost(nullptr);
    SetMainForm(nullptr);
    mainWindow.reset();
    return requests.ExitStatus;
}
