// The splash window of the start-up: the logo filling with light as the main window's construction goes through
// its stages, the version, and the text of the current stage.
#pragma once

#include <QImage>
#include <QWidget>
#include <memory>

class QLabel;
class TBitmap;

class TSplashForm : public QWidget {
    Q_OBJECT
public:
    explicit TSplashForm(QWidget* owner = nullptr);
    ~TSplashForm() override;

    QLabel* Status;

    // Shows the stage's text (0 to 8, "..." after every stage but the last) and repaints at once: the construction
    // that calls it does not let messages through.
    void SetStage(int stage);
    int Stage() const { return stage_; }

    // The picture as it is painted now; null when the window could not make its layers.
    QImage Picture() const;
    // Where the logo goes in the window.
    QRect LogoRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The two layers, white, at the ratio of the splash's screen.
    void MakeLayers();
    void Draw();

    int stage_ = 0;
    std::unique_ptr<TBitmap> logo_;
    std::unique_ptr<TBitmap> frame_;
};

// The text of a stage (0 to 8) as the splash shows it.
QString SplashStageText(int stage);

// Whether the construction shows the splash: not in batch mode and not with the "nosplash" switch.
bool SplashWanted(bool batchMode);
