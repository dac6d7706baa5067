/*
 * Reads and writes the values a dialog keeps, so that a failing store costs the user at most a
 * message. Loading opens the key and passes it to the derived class's Read through KeptValues,
 * whose readers offer the field's present value as the fallback. Saving runs the derived Write
 * inside one transaction and reports a failure only after that transaction has ended.
 */
#include "components/DialogSettings.h"

#include "engine/SXRegistry.h"
#include "platform/ui/Dialogs.h"

void KeptValues::Float(std::string_view name, double& value) const
{
    ReadKeeping(value, [&](double d) { return key_.ReadFloat(name, d); });
}

void KeptValues::Integer(std::string_view name, int& value) const
{
    ReadKeeping(value, [&](int d) { return key_.ReadInteger(name, d); });
}

void KeptValues::Bool(std::string_view name, bool& value) const
{
    ReadKeeping(value, [&](bool d) { return key_.ReadBool(name, d); });
}

void KeptValues::String(std::string_view name, std::string& value) const
{
    ReadKeeping(value, [&](const std::string& d) { return key_.ReadString(name, d); });
}

void KeptValues::Rect(std::string_view name, SXRect& value) const
{
    ReadKeeping(value, [&](const SXRect& d) { return key_.ReadRect(name, d); });
}

void DialogSettings::Load()
{
    const SXRegistry key(key_);
    try {
        Read(KeptValues(key));
    } catch (const Registry::Error&) {
    }
}

bool DialogSettings::Save() const
{
    return SaveDialogValues(key_, [this](SXRegistry& key) { Write(key); });
}

bool SaveDialogValues(const std::string& key, const std::function<void(SXRegistry&)>& write)
{
    std::string reason;
    try {
        Registry::Transaction transaction;
        SXRegistry values(key);
        // A key the store could not make gives no reason of its own.
        if (values.IsOpen()) {
            write(values);
            // A Registry::Error from write skips the commit and lands in the handler below, which
            // keeps its text for the message.
            transaction.Commit();
            return true;
        }
    } catch (const Registry::Error& e) {
        reason = e.what();
    }
    TellSettingsNotSaved(reason);
    return false;
}

void TellSettingsNotSaved(const std::string& reason)
{
    MessageDlg(reason.empty() ? std::string(kSettingsNotSavedText) : kSettingsNotSavedText + ("\n" + reason), mtWarning,
               mbOK);
}
