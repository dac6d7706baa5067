// The small window that tells, when a recording starts, what it records from and how: the device, the inputs,
// the settings and the duration. It stays on top, closes itself after seven seconds, and its labels lead to the
// matching pages of the control properties.
#pragma once

#include <QWidget>
#include <functional>

class QLabel;
class QTimer;
class TLink;
struct HintText;

class TRecordHint : public QWidget {
    Q_OBJECT
public:
    explicit TRecordHint(QWidget* owner = nullptr);

    TLink* DeviceLink;   // tag 4: the device page
    TLink* InputLink;    // tag 2: the input page
    TLink* SettingsLink; // tag 1: the settings page
    QLabel* DurationLabel;
    QLabel* Device;
    QLabel* Input;
    QLabel* Settings;
    QLabel* Duration;
    QLabel* ImageRecord;
    QTimer* Timer;

    // Fills a value with its emphasis.
    static void SetHintText(QLabel* label, const HintText& text);

    // Fits the window to its texts, shows it and starts the seven seconds again.
    void ShowPopup();
    void HidePopup();
    void CloseTime();
    // A click on a link: hides the window and opens the properties at the link's page.
    void LinkClick(int tag);
    void ImageRecordClick();

    // Opens the control properties at a page (4 device, 2 input, 1 settings); set by the control window.
    std::function<void(int page)> ShowProperties;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    // The one-pixel border of the window.
    void paintEvent(QPaintEvent* event) override;

private:
    void Layout();
};
