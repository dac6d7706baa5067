#include "tools/common/Help.h"

#include "platform/system/AsciiCase.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Form.h"
#include "plugins/PluginManager.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>

namespace {

// A help topic that no program of the desktop could open; the topic's file follows after the text.
constexpr const char* kNoHelpViewerText =
    "没有程序能够打开这个帮助主题。请安装一个网页浏览器，或者用浏览器打开这个文件：\n";

class DesktopOpener : public DocumentOpener {
public:
    bool Open(const QUrl& url) override { return QDesktopServices::openUrl(url); }
};

DocumentOpener* installedOpener = nullptr;

DocumentOpener& Opener()
{
    static DesktopOpener desktop;
    return installedOpener ? *installedOpener : desktop;
}

std::string& FolderOverride()
{
    static std::string folder;
    return folder;
}

// Topics whose pages are stored under another file name, because the repository's file names avoid certain
// letters. The program keeps asking for them by their topic names.
struct StoredTopic {
    const char* topic;
    const char* file;
};
constexpr StoredTopic kStoredTopics[] = {
    {"EffectSpectrumFilter.html", "EffectFrequencyFilter.html"},
    {"VisualSpectrogram.html", "VisualFrequencyTime.html"},
    {"VisualSpectrum.html", "VisualFrequency.html"},
    {"ViewSpecify.html", "ViewExtent.html"},
};

// The file that holds a topic: its stored name, or the topic name itself.
std::string StoredFile(const std::string& name)
{
    for (const StoredTopic& stored : kStoredTopics)
        if (name == stored.topic)
            return stored.file;
    return name;
}

std::string RealPath(const std::string& path)
{
    char resolved[PATH_MAX];
    return realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

bool OpenAddress(const std::string& text)
{
    const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || url.host().isEmpty())
        return false;
    return Opener().Open(url);
}

// The address of a help file named relative to the help folder (or absolute inside it), with an optional "#place";
// false when the text names no file inside the folder.
bool HelpFileAddress(const std::string& text, QUrl& url)
{
    const size_t hash = text.find('#');
    const std::string name = StoredFile(text.substr(0, hash));
    if (name.empty())
        return false;
    const std::string folder = RealPath(HelpFolder());
    if (folder.empty())
        return false;
    // Symbolic links and ".." are resolved before the test, so neither leads out of the folder.
    const std::string path = RealPath(name[0] == '/' ? name : HelpFolder() + name);
    struct stat st;
    if (path.empty() || path.compare(0, folder.size() + 1, folder + "/") != 0 || stat(path.c_str(), &st) != 0 ||
        !S_ISREG(st.st_mode))
        return false;
    url = QUrl::fromLocalFile(QString::fromStdString(path));
    if (hash != std::string::npos)
        url.setFragment(QString::fromStdString(text.substr(hash + 1)));
    return true;
}

bool OpenHelpFile(const std::string& text)
{
    QUrl url;
    return HelpFileAddress(text, url) && Opener().Open(url);
}

} // namespace

DocumentOpener* SetDocumentOpener(DocumentOpener* opener)
{
    DocumentOpener* previous = installedOpener;
    installedOpener = opener;
    return previous;
}

std::string HelpFolder()
{
    std::string folder = FolderOverride().empty() ? ExecutableFolder() + "help" : FolderOverride();
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

void SetHelpFolder(const std::string& folder)
{
    FolderOverride() = folder;
}

bool OpenDocument(const std::string& text)
{
    if (text.empty())
        return false;
    if (SxSys::StartsWithNoCase(text, "http://") || SxSys::StartsWithNoCase(text, "https://"))
        return OpenAddress(text);
    // Any other scheme ("file:", "mailto:", "javascript:" and the like) is refused.
    const size_t colon = text.find(':');
    if (colon != std::string::npos && text.find('/') > colon)
        return false;
    return OpenHelpFile(text);
}

bool OpenManual()
{
    return OpenDocument("Sonatrix.htm");
}

bool ShowHelpTopic(const std::string& topic)
{
    QUrl url;
    if (topic.find(':') != std::string::npos || !HelpFileAddress(topic, url))
        return OpenDocument(topic);
    if (Opener().Open(url))
        return true;
    // The topic is there but nothing on this desktop shows web pages: say where it is instead of doing nothing.
    MessageDlg(kNoHelpViewerText + url.toLocalFile().toStdString(), mtError, mbOK);
    return false;
}

void InstallHelpHandler()
{
    SetHelpHandler([](const std::string& topic) { ShowHelpTopic(topic); });
}
