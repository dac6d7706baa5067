// A folder field with a browse button and the check a dialog runs before it accepts the folder (asking to create
// a missing one). It serves the storage options until the shared folder frame of the component kit takes its
// place.
#pragma once

#include "components/FrameFolder.h" // MusicFolder

#include <QLineEdit>
#include <QWidget>
#include <functional>
#include <string>

class TBitton;

class FolderField : public QWidget {
    Q_OBJECT
public:
    explicit FolderField(QWidget* parent = nullptr);

    QLineEdit* Folder;
    TBitton* Browse;
    // Cleared by a dialog whose folder must already exist.
    bool AllowCreate = true;

    // Shows the folder; an empty text shows the user's music folder.
    void SetFolder(const std::string& folder);
    std::string GetFolder() const;
    // The edit and the button together.
    void SetFieldEnabled(bool enabled);

    // An empty field, a missing folder the user does not want created, or one that cannot be created is reported
    // and refused.
    bool CheckFolder();

    // The folder picker; the default is the toolkit's. Answers the chosen folder, empty when cancelled.
    std::function<std::string(const std::string& start)> PickFolder;

private:
    void BrowseClick();
};
