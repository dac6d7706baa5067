// The settings dialog of a visual pane of the control window: a page form without presets, whose Apply and OK
// store the visual's settings as the pane's own default. Main thread only.
#pragma once

#include "components/FormPreset.h"

#include <string>

class TVisualForm : public TPageForm {
    Q_OBJECT
public:
    // `pane`: 0 status, 1 level, 2 left, 3 right.
    TVisualForm(QWidget* owner, int pane, Sbase::Page* page, Sbase::PluginObject* object);

    // Applies the page and stores the settings under the pane's key; a page that refuses keeps the dialog open.
    void ApplyVisual();

    int paneIndex;
};

// The name of a pane by index ("Status", "Level", "Left", "Right"); empty outside.
const char* VisualPaneName(int pane);

// Runs the settings dialog of one visual pane's object: empty when it closed with OK, the cancelled text otherwise,
// or the no-settings text without a dialog for an object that has no settings or no page.
std::string ShowVisualProperties(Sbase::PluginObject* object, QWidget* owner, int pane);
