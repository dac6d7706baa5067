// The about box: the program's logo, name and version, the libraries it uses with their licences and the switch
// for the automatic update check. The project has no web page to link to, so the box shows no address.
#pragma once

#include "platform/ui/Form.h"

class QCheckBox;
class QLabel;
class QPlainTextEdit;

class TAboutBox : public TForm {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* owner = nullptr);

    QLabel* Icon;
    QLabel* Program;
    QLabel* Copyright;
    QLabel* Status;
    QPlainTextEdit* Libraries;
    QCheckBox* CheckUpdates;
    TButton* ButtonOk;

protected:
    // F1 on the update switch opens its help topic.
    void keyPressEvent(QKeyEvent* event) override;
};

// The libraries the program uses and their licences, one per line.
extern const char* const kLibraryLicences[];

// The about command: where an update server is set, the box shows the update switch as the options have it and
// stores what the user left there; without one the switch is disabled and unticked and the stored choice is kept.
void HelpAboutExecute(QWidget* mainWindow);
