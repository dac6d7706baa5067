// A folder field with a browse button and the check that the folder exists (creating it on request), and the
// folders of the user's desktop a dialog starts in. Main thread only.
#pragma once

#include <QWidget>

#include <string>

class QLineEdit;
class TBitton;

class TFolderFrame : public QWidget {
    Q_OBJECT
public:
    explicit TFolderFrame(QWidget* owner = nullptr);

    QLineEdit* Folder;
    TBitton* Browse;
    // Cleared by a dialog whose folder must already exist.
    bool AllowCreate = true;

    // Shows the folder; an empty text shows the music folder.
    void SetFolder(const QString& text);
    // Whether the field names a folder that exists, or was created on the user's word; reports why not.
    bool CheckFolder();
    void BrowseClick();
};

// The user's folders, never created here: documents and music fall back to the current folder, the application
// data folders to the temporary folder.
std::string DocumentsFolder();
std::string MusicFolder();
std::string AppDataFolder();
std::string CommonAppDataFolder();
