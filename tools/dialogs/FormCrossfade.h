// The crossfade dialog: how long the clipboard sound and the sound overlap, at which end of the sound, and the
// curves of the two fades, with a drawing of the fades and a preview of the overlap. The settings live under
// "CrossfadeForm" and are stored when the dialog closes with OK; the Edit menu's crossfade command reads the fields.
//
// Main thread only.
#pragma once

#include "components/FormPreview.h"
#include "platform/ui/Types.h"

#include <QString>
#include <string>

class AudioEditor;
class TCanvas;
class TDogAxis;
class TFader;
class TRadioGroup;
class TTimeBox;

// Where the two blocks of the drawing end and the fades begin: x1 and x2 for a paint box `width` pixels wide and a
// fade of `seconds` (x2 is x1 + 1 when they meet).
struct CrossfadeSpan {
    int x1 = 0;
    int x2 = 0;
};
CrossfadeSpan CrossfadeDrawingSpan(int width, double seconds);

// The sound's name in the drawing: the file-name part of its file name, "无标题" without one; a name longer than 25
// characters is cut to 22 and followed by "...".
QString CrossfadeDisplayName(const std::string& fileName);

class TCrossfadeForm : public TPreviewForm {
    Q_OBJECT
public:
    TCrossfadeForm(QWidget* owner, AudioEditor& sound);

    // 0.01 to 20 s.
    TTimeBox* Length = nullptr;
    TFader* LengthFader = nullptr;
    TDogAxis* LengthAxis = nullptr;
    // Item 0 "文件结尾": the clipboard follows the sound; item 1 "文件开头": it goes before it.
    TRadioGroup* Position = nullptr;
    // Each 0 none, 1 linear, 2 logarithmic.
    TRadioGroup* OutCurve = nullptr;
    TRadioGroup* InCurve = nullptr;
    QWidget* Preview = nullptr;

    TrainEffect* CreatePreview() override;
    // The fade must fit in the clipboard sound and in the selection; a refusal says which and keeps the dialog.
    bool FormCloseQuery();
    bool CloseQuery() override;
    // Called after OK: the settings go back to the key (a store that refuses them is told).
    void KeepSettings();
    // Draws the two blocks and the fades into the client rectangle.
    void PreviewPaint(TCanvas* canvas, const TRect& client);
    // Any change of the fields redraws.
    void Change();

    const QString& DisplayName() const { return displayName_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    AudioEditor& sound_;
    QString displayName_;
};
