#include "components/PageGuard.h"

#include <QPointer>
#include <QTabWidget>
#include <memory>

void GuardPageChanges(QTabWidget* pages, std::function<bool(QWidget* leaving)> mayLeave)
{
    struct Guard {
        QPointer<QWidget> shown;
        bool deciding = false;
    };
    auto guard = std::make_shared<Guard>();
    guard->shown = pages->currentWidget();
    // The tab widget offers no veto before a change, so the change is taken back at once and made again only when
    // the page left agrees; the nested changes of that decision pass through unasked.
    QObject::connect(pages, &QTabWidget::currentChanged, pages, [pages, guard, mayLeave = std::move(mayLeave)] {
        if (guard->deciding)
            return;
        QWidget* wanted = pages->currentWidget();
        QWidget* leaving = guard->shown;
        if (leaving && wanted != leaving && pages->indexOf(leaving) >= 0) {
            guard->deciding = true;
            pages->setCurrentWidget(leaving);
            if (mayLeave(leaving))
                pages->setCurrentWidget(wanted);
            guard->deciding = false;
        }
        guard->shown = pages->currentWidget();
    });
}
