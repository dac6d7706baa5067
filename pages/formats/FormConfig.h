// The settings dialog of the built-in file-type library: whether system decoding may examine files, the extensions
// it never takes, and whether the MP3 format lists offer joint stereo. Main thread.
#pragma once

#include "components/Dog.h"

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QRadioButton;

class TConfigForm : public TDog {
    Q_OBJECT
public:
    explicit TConfigForm(QWidget* owner = nullptr);

    QGroupBox* DecoderGroup;
    QCheckBox* Decoders;
    QLineEdit* Types; // shown and kept in lower case
    QGroupBox* MP3Encoding;
    QRadioButton* Stereo;
    QRadioButton* JointStereo;

    // 0 stereo, 1 joint stereo.
    int MP3EncodingIndex() const;
    void SetMP3EncodingIndex(int index);
};

// The configure function of the built-in module record: shows the dialog filled from the library settings; on OK
// takes the choices and saves them (a store that cannot be written is reported), and when the MP3 choice changed
// tells the user to restart. True when confirmed.
bool ConfigureLibrary(QWidget* owner);
