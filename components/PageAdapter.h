// The page adapter of the built-in settings pages: shows a form of the component kit inside a host window through
// the plug-in page contract (the page flags say the host re-parents the form itself). The built-in effects' pages
// and the built-in file types' pages are both this adapter, over their own page link, owner and form base.
//
// Owner: the object whose settings the form edits; its `Slot` member points at its page while the page lives, and
// the page clears it when released. PageForm: a TValidForm with ValidateSettings() (the form's own check after its
// fields validated) and Fill() (shows the owner's current settings). Main thread only.
#pragma once

#include "sdk/Sbase.h"

#include <QPointer>

#include <cstdint>

template <class Link, class Owner, class PageForm, Link* Owner::*Slot> class PageAdapter : public Link {
public:
    // Takes the form over. Flags: the given flags, with help when there is a help topic, and the form flag. The
    // owner may be null for a form that edits settings of its own.
    PageAdapter(Owner* pageOwner, PageForm* pageForm, const char* topic, uint32_t pageFlags)
        : owner(pageOwner), form(pageForm), flags(pageFlags | Sbase::PageIsForm), helpTopic(topic)
    {
        if (topic)
            flags |= Sbase::PageHasHelp;
    }

    // Clears the owner's page, destroys the form, then the page.
    void Release() override
    {
        if (owner && owner->*Slot == this)
            owner->*Slot = nullptr;
        delete this;
    }
    QWidget* CreateWindow(QWidget*) override { return form; }
    void Show() override
    {
        if (form)
            form->show();
    }
    void Hide() override
    {
        if (form)
            form->hide();
    }
    const char* GetHelpTopic() override { return helpTopic; }
    // The form's fields validate (each reporting and taking the focus when it fails), then its own check.
    bool Apply() override { return form && form->Validate(true) && form->ValidateSettings(); }
    // A sizeable page takes the size; a narrower fixed one is centred across the width.
    void SetSize(int width, int height) override
    {
        if (!form)
            return;
        if (flags & Sbase::PageSizeable) {
            form->resize(width, height);
            return;
        }
        if (form->width() < width)
            form->move((width - form->width()) / 2, form->y());
    }
    int GetWidth() override { return form ? form->width() : 0; }
    int GetHeight() override { return form ? form->height() : 0; }
    uint32_t GetFlags() override { return flags; }
    void Fill() override
    {
        if (form)
            form->Fill();
    }

    PageForm* Form() const { return form; }

protected:
    // Released through Release only.
    ~PageAdapter() override { delete form.data(); }

private:
    Owner* owner;
    QPointer<PageForm> form; // the host's panel may have destroyed it first
    uint32_t flags;
    const char* helpTopic;
};
