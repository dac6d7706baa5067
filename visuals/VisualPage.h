// The settings pages of the built-in visuals: TFormVisualPage, the form every built-in settings page is made
// of, and SXVisualPage, the Sbase::Page that a host dialog drives. The page hands the form itself to the host
// (PageIsForm), which puts it into its own window.
//
// GUI thread only.
#pragma once

#include "components/ValidForm.h"
#include "sdk/Sbase.h"

#include <QPointer>
#include <cstdint>

class SXVisual;

class TFormVisualPage : public TValidForm {
    Q_OBJECT
public:
    // Borderless, in the button face colour and the program's font, at 0, 0.
    explicit TFormVisualPage(QWidget* owner = nullptr);

    // A check of its own after the fields passed theirs: whether the settings may be applied.
    virtual bool ValidateSettings() { return true; }
};

class SXVisualPage final : public Sbase::Page {
public:
    // Takes the form over; `flags` gain PageIsForm. The page offers help (PageHasHelp) exactly when it names a help
    // topic, so every visual's Help button follows the one rule. The visual's page link is set to this page.
    SXVisualPage(SXVisual* visual, TFormVisualPage* form, uint32_t flags, const char* helpTopic);
    SXVisualPage(const SXVisualPage&) = delete;
    SXVisualPage& operator=(const SXVisualPage&) = delete;

    // Clears the visual's page link, frees the form and the page.
    void Release() override;
    QWidget* CreateWindow(QWidget* parent) override;
    void Show() override;
    void Hide() override;
    const char* GetHelpTopic() override { return helpTopic; }
    void Idle() override {}
    // The form's fields with their reports, then its own check.
    bool Apply() override;
    // A sizeable page takes the host's size; another is centred across a wider host.
    void SetSize(int width, int height) override;
    int GetWidth() override;
    int GetHeight() override;
    uint32_t GetFlags() override { return flags; }

    SXVisual* visual;
    QPointer<TFormVisualPage> form; // owned; null once a host that held it was destroyed with it
    uint32_t flags;
    const char* helpTopic; // static text or null

private:
    ~SXVisualPage() override;
};
