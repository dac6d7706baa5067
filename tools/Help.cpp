/*
 * Opens help pages and web addresses through one replaceable opener. OpenDocument sorts the text:
 * http and https go to OpenAddress, other schemes are refused, and the rest is looked up as a file
 * in the help folder. The manual and the help topics take the same path, so the same checks apply
 * to them. The opener and the folder override are process-wide state.
 */
#include "tools/Help.h"

#include "platform/system/AsciiCase.h"
#include "platform/ui/Form.h"
#include "plugins/PluginManager.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>

namespace {

class DesktopOpener : public DocumentOpener {
public:
    bool Open(const QUrl& url) override { return QDesktopServices::openUrl(url); }
};

// Not owned; null means the desktop opener is used. Whoever installs one must keep it alive until
// it is replaced.
DocumentOpener* installed = nullptr;

DocumentOpener& Opener()
{
    static DesktopOpener desktop;
    return installed ? *installed : desktop;
}

// An empty text means no override: HelpFolder then uses "help" in the executable's folder.
std::string& FolderOverride()
{
    static std::string folder;
    return folder;
}

// Gives an empty text when the path does not exist or cannot be resolved, which callers take as a
// refusal.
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

// A help file by a name relative to the help folder (or absolute inside it), with an optional "#place".
bool OpenHelpFile(const std::string& text)
{
    const size_t hash = text.find('#');
    // "a.html#b" splits into the file "a.html" and the place "b"; without "#" the whole text is
    // the name. A bare "#b" names no file and is refused.
    const std::string name = text.substr(0, hash);
    if (name.empty())
        return false;
    const std::string folder = RealPath(HelpFolder());
    if (folder.empty())
        return false;
    // Symbolic links and ".." are resolved before the test, so neither leads out of the folder.
    const std::string path = RealPath(name[0] == '/' ? name : HelpFolder() + name);
    struct stat st;
    // The slash is part of the comparison: with the folder "/opt/help", a file in "/opt/help2"
    // would otherwise pass as lying inside it.
    if (path.empty() || path.compare(0, folder.size() + 1, folder + "/") != 0 || stat(path.c_str(), &st) != 0 ||
        !S_ISREG(st.st_mode))
        return false;
    QUrl url = QUrl::fromLocalFile(QString::fromStdString(path));
    if (hash != std::string::npos)
        url.setFragment(QString::fromStdString(text.substr(hash + 1)));
    return Opener().Open(url);
}

} // namespace

// Returns the opener installed before, so that a caller can put it back; null restores the
// desktop's.
DocumentOpener* SetDocumentOpener(DocumentOpener* opener)
{
    DocumentOpener* previous = installed;
    installed = opener;
    return previous;
}

std::string HelpFolder()
{
    std::string folder = FolderOverride().empty() ? ExecutableFolder() + "help" : FolderOverride();
    // The result ends in "/" in either case, because OpenHelpFile appends the name directly.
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
    // A colon counts as the end of a scheme only when no slash precedes it: "mailto:x" is refused,
    // while "a/b:c.html" goes on as a file name.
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
    return OpenDocument(topic);
}

void InstallHelpHandler()
{
    SetHelpHandler([](const std::string& topic) { ShowHelpTopic(topic); });
}
