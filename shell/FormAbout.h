// The about box: the program's logo, name and version, the libraries it uses with their licences, a link to its
// web page and the switch for the automatic update check.
#pragma once

#include "platform/ui/Form.h"

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class TLink;

class TAboutBox : public TForm {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* owner = nullptr);

    QLabel* Icon;
    QLabel* Program;
    QLabel* Copyright;
    QLabel* Status;
    QPlainTextEdit* Libraries;
    TLink* Link;
    QCheckBox* CheckUpdates;
    TButton* ButtonOk;

    // Opens the program's web page.
    void LinkClick();

protected:
    // F1 on the update switch opens its help topic.
    void keyPressEvent(QKeyEvent* event) override;
};

// The libraries the program uses and their licences, one per line.
extern const char* const kLibraryLicences[];

// The about command: the box shows the update switch as the options have it and stores what the user left there.
void HelpAboutExecute(QWidget* mainWindow);
