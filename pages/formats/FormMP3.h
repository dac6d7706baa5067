// The option page of MPEG audio: rate, channel mode, bit rate or a variable bit rate's range and quality, and the
// four header flags of the settings block it edits.
#pragma once

#include "pages/formats/FormAudioPage.h"

class MpegFormat;
class QCheckBox;
class QComboBox;
class QLabel;

class TMP3Form : public TFormAudioPage {
    Q_OBJECT
public:
    // Edits the settings block; fills the controls from it.
    explicit TMP3Form(MpegFormat& settings, QWidget* owner = nullptr);

    QComboBox* Rate;
    QComboBox* Channel;
    QComboBox* Bitrate;
    QLabel* ToText;
    QComboBox* MaxRate;
    QComboBox* VBRMode;
    QCheckBox* Private;
    QCheckBox* IncludeCRC;
    QCheckBox* Copyright;
    QCheckBox* Original;

    void Fill() override;
    // Takes the controls into the settings block; false (nothing taken) when a choice is missing or a variable
    // bit rate's maximum lies below its minimum.
    bool ValidateSettings() override;
    // Both bit-rate boxes get the bit rates of the MPEG version the chosen rate implies, keeping their choices.
    void RateChange();
    // The maximum is offered only for a variable bit rate; turning it off makes it the bit rate.
    void VBRModeChange();

private:
    MpegFormat& format;
};
