/*
 * Ties a visual to its settings form and forwards window, size and apply calls to that form. The
 * link between page and visual runs both ways, and whichever goes first clears the other's
 * pointer. Calls that need the form test for it first.
 */
#include "visuals/VisualPage.h"

#include "platform/ui/Canvas.h"
#include "platform/ui/Color.h"
#include "visuals/VisualBase.h"

TFormVisualPage::TFormVisualPage(QWidget* owner) : TValidForm(owner)
{
    setWindowFlags(Qt::FramelessWindowHint);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, ToQColor(clBtnFace));
    setPalette(colours);
    setAutoFillBackground(true);
    setFont(DefaultFont());
    move(0, 0);
}

// The caller's help flag is dropped and set again only for a non-empty topic.
SXVisualPage::SXVisualPage(SXVisual* visual, TFormVisualPage* form, uint32_t flags, const char* helpTopic)
    : visual(visual), form(form), flags((flags & ~Sbase::PageHasHelp) | Sbase::PageIsForm |
                                        (helpTopic && *helpTopic ? uint32_t{Sbase::PageHasHelp} : 0u)),
      helpTopic(helpTopic)
{
    if (visual)
        visual->page = this;
}

SXVisualPage::~SXVisualPage() = default;

void SXVisualPage::Release()
{
    // The link is cleared only if it still points here, so another page's link survives.
    if (visual && visual->page == this)
        visual->page = nullptr;
    delete form.data();
    delete this;
}

QWidget* SXVisualPage::CreateWindow(QWidget*)
{
    return form.data();
}

void SXVisualPage::Show()
{
    if (form)
        form->show();
}

void SXVisualPage::Hide()
{
    if (form)
        form->hide();
}

bool SXVisualPage::Apply()
{
    // ValidateSettings runs only after Validate has passed.
    return form && form->Validate(true) && form->ValidateSettings();
}

void SXVisualPage::SetSize(int width, int height)
{
    if (!form)
        return;
    // A fixed-size form is centred across instead: 300 wide in 400 moves to x 50.
    if (flags & Sbase::PageSizeable)
        form->resize(width, height);
    else if (form->width() < width)
        form->move((width - form->width()) / 2, form->y());
}

int SXVisualPage::GetWidth()
{
    return form ? form->width() : 0;
}

int SXVisualPage::GetHeight()
{
    return form ? form->height() : 0;
}
