// Help topics, the manual and web pages. Topics are HTML files of the program's help folder ("help" beside the
// executable), shown with the desktop's opener. Only http and https addresses and files inside the help folder are
// ever opened, and never through a shell: anything else is refused.
//
// Main thread only.
#pragma once

#include <string>

class QUrl;

// Hands a checked address to the desktop; the default is QDesktopServices. Tests install one that records.
class DocumentOpener {
public:
    virtual ~DocumentOpener() = default;
    virtual bool Open(const QUrl& url) = 0;
};
// Installs an opener (null restores the desktop's) and answers the one installed before. The caller keeps
// ownership and uninstalls it before destroying it.
DocumentOpener* SetDocumentOpener(DocumentOpener* opener);

// The help folder with a trailing '/'.
std::string HelpFolder();
// Points the help folder elsewhere (empty restores the folder beside the executable).
void SetHelpFolder(const std::string& folder);

// Opens an http or https address, or a file of the help folder named relative to it (or by an absolute path that
// lies inside it), optionally followed by "#" and a place in the page. False when the text is refused or the
// desktop could not open it; nothing for an empty text.
bool OpenDocument(const std::string& text);
// The manual page "Sonatrix.htm" of the help folder.
bool OpenManual();
// The application's help handler: a topic name such as "OptionsStorage.html" opens that topic. A topic of the
// folder that no program of the desktop could open is reported in a message box that names its file.
bool ShowHelpTopic(const std::string& topic);
// Makes ShowHelpTopic the handler of the help jumps of every form and message box.
void InstallHelpHandler();
