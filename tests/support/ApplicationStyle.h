// The application's style (which every control asks its sizes of, those made inside a window's constructor included)
// replaced by a proxy of it for a test, and the same style again after. GUI tests only.
#pragma once

#include <QApplication>
#include <QString>
#include <QStyle>
#include <QStyleFactory>

namespace SxTest {

template <class Proxy> class ApplicationStyle {
public:
    ApplicationStyle() : name(QApplication::style()->name()), proxy(new Proxy(QStyleFactory::create(name)))
    {
        QApplication::setStyle(proxy);
    }
    ~ApplicationStyle() { QApplication::setStyle(QStyleFactory::create(name)); }
    ApplicationStyle(const ApplicationStyle&) = delete;
    ApplicationStyle& operator=(const ApplicationStyle&) = delete;
    Proxy* operator->() const { return proxy; }

private:
    QString name;
    Proxy* proxy; // the application's
};

} // namespace SxTest
