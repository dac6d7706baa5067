/*
 * Works out both frames from copies and returns them for the caller to apply. The main frame comes
 * back unchanged in layout 0, and whenever mainNormal is false. Layouts 0 and 1 measure against
 * the work area, the remaining one against the whole desktop rectangle.
 */
#include "shell/control/ControlPlacement.h"

#include <algorithm>

ControlPlacement PlaceControl(int layout, bool mainNormal, const QRect& work, const QRect& desktop, QRect main,
                              QRect control)
{
    // QRect's right and bottom are inclusive: the edges a window may reach are one beyond.
    const int workRight = work.left() + work.width();
    const int workBottom = work.top() + work.height();
    const int desktopRight = desktop.left() + desktop.width();
    switch (layout) {
    case 0:
        control.moveTo(workRight - control.width(), workBottom - control.height());
        break;
    case 1:
        if (!mainNormal) {
            control = QRect(work.left(), workBottom - control.height(), work.width(), control.height());
            break;
        }
        if (workBottom < main.top() + main.height() + control.height())
            main.setHeight(std::max(100, workBottom - main.top() - control.height()));
        control = QRect(main.left(), main.top() + main.height(), main.width(), control.height());
        break;
    default:
        if (!mainNormal) {
            control = QRect(desktopRight - control.width(), desktop.top(), control.width(), desktop.height());
            break;
        }
        // With the desktop's right edge at 1920, a main window at 1500 and 600 wide and a control
        // window 250 wide, only 170 would be left. So main moves to 1320 and becomes 350 wide, and
        // control fills 1670 to 1920.
        if (desktopRight < main.left() + main.width() + control.width()) {
            int width = desktopRight - main.left() - control.width();
            if (width < 350) {
                const int left = desktopRight - 350 - control.width();
                if (left > desktop.left())
                    main.moveLeft(left);
                width = 350;
            }
            main.setWidth(width);
        }
        control = QRect(main.left() + main.width(), main.top(), control.width(), main.height());
        break;
    }
    return {main, control};
}
