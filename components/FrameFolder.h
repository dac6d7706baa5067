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

protected:
    void resizeEvent(QResizeEvent* event) override;
};

// The user's documents and music folders, never created here: the current folder when missing.
std::string DocumentsFolder();
std::string MusicFolder();
// The folder of what the user keeps outside the settings store, $XDG_DATA_HOME/sonatrix (~/.local/share/sonatrix):
// made, readable by the user alone, with every missing folder above it, when missing. Never another folder: when it
// cannot be made, writing into it fails and the writer says so.
std::string AppDataFolder();
// The first of the system's shared data folders that exists; empty when none does.
std::string CommonAppDataFolder();
