// How the engine shows an error or asks a question. The GUI installs its message boxes at start-up; until
// then (tests, batch runs) a headless default shows nothing and answers every question with its default.
// Every call runs on the main thread.
#pragma once

class EngineMessages {
public:
    virtual ~EngineMessages() = default;

    // An error box with an OK button; an empty help topic shows no Help button.
    virtual void ShowError(const char* text, const char* helpTopic);
    // A confirmation box with the buttons of the set (the answer bits of Sap::Asker: 1 No, 2 Yes, 4 OK,
    // 8 Cancel, 16 Abort); answers the bit of the button pressed.
    virtual int Confirm(const char* question, int buttons, int defaultAnswer);
};

// Installs the boxes; null restores the headless default. The caller keeps ownership and uninstalls before
// destroying them.
void SetEngineMessages(EngineMessages* messages);
EngineMessages& Messages();
