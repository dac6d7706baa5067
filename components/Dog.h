// A dialog with an OK and a Cancel button that derived dialogs inherit, move and re-caption.
#pragma once

#include "components/ValidForm.h"

class TDog : public TValidForm {
    Q_OBJECT
public:
    explicit TDog(QWidget* owner = nullptr);

    TButton* ButtonOk;
    TButton* ButtonCancel;
};
