// A dialog with OK, Cancel and Help buttons kept at the bottom right; each derived dialog names its help
// topic on ButtonHelp.
#pragma once

#include "components/Dog.h"

class THelpButton;

class THDog : public TDog {
    Q_OBJECT
public:
    explicit THDog(QWidget* owner = nullptr);

    THelpButton* ButtonHelp = nullptr;

    // The three buttons keep their distance to the right and bottom edges.
    void SetClientSize(int width, int height) override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void FollowSize();
    // A sizeable dialog's grip takes its bottom right corner: the row of buttons there moves left to stand clear of it,
    // as far as the row has room.
    void ClearSizeGrip();

    QSize anchoredSize;
};
