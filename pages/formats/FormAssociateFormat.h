// The dialog that ties a file extension to a raw format: the extension, filtered as it is typed to what may stand
// in a file name without a dot, and the frame that chooses the raw format. The caller stores the frame's choice
// under "FormatAssociations" with the extension as subkey. Main thread.
#pragma once

#include "components/HDog.h"

class QLabel;
class QLineEdit;

class TAssociateFormatForm : public THDog {
    Q_OBJECT
public:
    // `format`: the frame that chooses the raw format (taken over and placed under the extension, out of the tab
    // order); null leaves the dialog without one.
    explicit TAssociateFormatForm(QWidget* owner = nullptr, QWidget* format = nullptr);

    QLabel* TypeLabel;
    QLineEdit* Type;
    QLabel* Example;
    QWidget* Format;

    // Removes from the text what may not stand in a file name (control characters, the double quote, < > \ / : | *
    // ?) and every full stop; OK is enabled only while something is left.
    void TypeChange();
};

// The extension text without the characters a file name or an extension may not hold.
QString FilterExtensionText(const QString& text);
