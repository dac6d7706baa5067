// The Open dialog of sounds: Qt's own (non-native) file dialog with a preview panel beside its file list, which
// plays the selected file through the control window's preview playback. The panel is made once and attached to
// each dialog while it shows. Main thread only.
#pragma once

#include <QFileDialog>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <string>

class TAction;
class TButton;
class TrainEffect;

// The preview panel: Preview and Stop, and the chain that plays the previewed file.
class TCustomOpenForm : public QWidget {
    Q_OBJECT
public:
    explicit TCustomOpenForm(QWidget* owner = nullptr);
    ~TCustomOpenForm() override;

    TAction* PreviewAction;
    TAction* StopAction;
    TButton* PreviewButton;
    TButton* StopButton;

    // The file the preview plays; the dialog sets it as its selection changes.
    std::string FileName;
    // The control that gets the focus back after a preview starts (the dialog's file name box).
    QPointer<QWidget> NameControl;

    bool Playing() const { return playing; }
    TrainEffect* Train() const { return train.get(); }

    // Stops any preview, opens the file quietly and hands a chain reading it to the preview playback; a file that
    // cannot be opened is reported ("无法试听这个文件。") and nothing plays.
    void PreviewExecute();
    // Stops the preview: the control window's playback stops when it holds the chain or when `always`; the chain
    // is freed and the playing state cleared.
    void StopPreview(bool always);

private:
    std::unique_ptr<TrainEffect> train;
    bool playing = false;
};

class OpenSoundDialog {
public:
    explicit OpenSoundDialog(QWidget* owner = nullptr);
    ~OpenSoundDialog();
    OpenSoundDialog(const OpenSoundDialog&) = delete;
    OpenSoundDialog& operator=(const OpenSoundDialog&) = delete;

    // Makes the dialog with the filter ("description|patterns" pairs) and attaches the panel; shown by Exec or by
    // the caller.
    QFileDialog* Prepare(const std::string& title, const std::string& folder, const std::string& filter);
    // Runs the prepared dialog modally; true when files were chosen.
    bool Exec();
    bool Run(const std::string& title, const std::string& folder, const std::string& filter);

    QStringList FileNames() const { return fileNames; }
    QFileDialog* Dialog() const { return dialog; }
    TCustomOpenForm* Panel() const { return panel; }

    // The dialog's name changed: Preview is offered only for a single name of an existing file, and a playing
    // panel previews the new file at once.
    void OpenDialogSelectionChange();

private:
    // Puts the panel beside the file list, centred on it, and widens the dialog by the panel's width.
    void OpenDialogShow();
    // Hides, disables and detaches the panel and stops its preview; the name box's completion list closes too.
    void OpenDialogClose();
    // The single file the dialog's name box names, or the empty text.
    std::string SingleFile() const;

    QPointer<QWidget> owner;
    QPointer<QFileDialog> dialog;
    QPointer<TCustomOpenForm> panel;
    QStringList fileNames;
};
