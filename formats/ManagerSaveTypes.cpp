/*
 * Forwards both lookups to the current AudioManager, fetched anew on each call; without a manager
 * HasModule answers false and CreateAudioFile null.
 */
#include "formats/ManagerSaveTypes.h"

#include "formats/AudioManager.h"

bool ManagerSaveTypes::HasModule(const char* moduleName)
{
    AudioManager* manager = CurrentAudioManager();
    return manager != nullptr && moduleName != nullptr && manager->FindModule(moduleName) >= 0;
}

Sap::AudioFile* ManagerSaveTypes::CreateAudioFile(const char* moduleName, const char* typeName)
{
    AudioManager* manager = CurrentAudioManager();
    return manager != nullptr ? manager->CreateAudioFile(moduleName, typeName) : nullptr;
}
