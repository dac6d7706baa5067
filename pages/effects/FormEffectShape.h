// The base of the settings pages whose effect follows a curve: a curve editor filling the page, and under it the
// current point's number (with an up-down and Ctrl+, / Ctrl+. for the previous and next point), its X and Y, and
// buttons that add a point after it and delete it. The fields follow the box: another current point shows its
// number and coordinates and limits X and Y to where that point may go; typing moves the point.
//
// The box, the fields and the buttons follow the page's size (the box grows with it, the row stays at the bottom
// right). Main thread only.
#pragma once

#include "engine/Shape.h"
#include "pages/effects/EffectPage.h"

#include <QPointer>
#include <QSize>

#include <vector>

class QLabel;
class TBitton;
class TBuddyUpDown;
class TNumEdit;
class TShapeBox;

class TFormEffectShape : public TFormEffectPage {
    Q_OBJECT
public:
    explicit TFormEffectShape(QWidget* owner = nullptr);

    TShapeBox* ShapeBox;
    TNumEdit* X;
    TNumEdit* Y;
    TNumEdit* Point;
    TBuddyUpDown* PointUpDown;
    TBitton* AddPoint;
    TBitton* RemovePoint;
    QLabel* LabelPoint;
    QLabel* LabelX;
    QLabel* LabelY;

    // Gives the curve to the box (ranges included) and shows its first point in the fields.
    void ShowShape(const Shape& shape);
    // Shows or hides the curve; the fields and buttons are usable only while it shows.
    void SetShapeVisible(bool visible);

    void DoShow() override;
    void SetClientSize(int width, int height) override;

    // The handlers of the controls.
    void PointChange();
    void XChange();
    void YChange();
    void ShapeBoxCoordChange();
    // fromBox: the box made another point current, so the point field shows its number and the new count; without
    // it the point field itself chose the point and is left as typed.
    void ShapeBoxPointChange(bool fromBox);
    void AddPointClick();
    void RemovePointClick();
    // Ctrl+, and Ctrl+. step to the previous and next point; answers whether the key was one of them.
    bool FormKeyDown(int key, Qt::KeyboardModifiers modifiers);

protected:
    enum Anchor { AnchorAll, AnchorRightBottom, AnchorLeftBottom };
    // The control keeps its distances to the page's edges: all four (it grows with the page), or only the right
    // and bottom ones, or the left and bottom ones.
    void AnchorControl(QWidget* control, Anchor how);

    // The keys reach the page before the focused control.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void FollowSize();

    struct Anchored {
        QPointer<QWidget> control;
        Anchor how;
    };
    std::vector<Anchored> anchored_;
    QSize anchoredSize_;
};
