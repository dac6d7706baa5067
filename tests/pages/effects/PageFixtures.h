// What the page tests share: the pages' maker and a message sink installed for each test, a host that places an
// effect's page as the page dialog does, and the page's form as its own class.
#pragma once

#include "pages/effects/EffectPage.h"
#include "platform/ui/Dialogs.h"
#include "sdk/Sbase.h"

#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include <algorithm>

namespace PageTest {

// Hosts a page as the page dialog does: the form goes into the page panel, the page gets the panel's size.
class PageHost {
public:
    explicit PageHost(Sbase::Page* hosted, int width = 500) : page(hosted)
    {
        panel = new QWidget(&window);
        QWidget* form = page->CreateWindow(panel);
        EXPECT_TRUE(page->GetFlags() & Sbase::PageIsForm);
        form->setParent(panel);
        const int w = std::max(width, page->GetWidth());
        panel->setGeometry(0, 0, w, page->GetHeight());
        window.resize(w, page->GetHeight());
        page->SetSize(w, page->GetHeight());
        page->Show();
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    QWidget* Form() { return page->CreateWindow(panel); }

    QWidget window;
    QWidget* panel;
    Sbase::Page* page;
};

// The form of a page, as its own class (the test fails when it is another).
template <class Form> Form& FormOf(Sbase::Page* page)
{
    auto* form = dynamic_cast<Form*>(page->CreateWindow(nullptr));
    EXPECT_NE(form, nullptr);
    return *form;
}

class Pages : public ::testing::Test {
protected:
    EffectPages pages; // installed for the test's lifetime
    ScriptedMessageSink messages;
};

} // namespace PageTest
