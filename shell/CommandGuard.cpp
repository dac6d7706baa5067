/*
 * Runs a command under a catch-all: an exception becomes a text, the text goes into a box unless
 * shown_ already holds it, and the caller gets false. A command that returns normally yields true
 * and leaves shown_ alone.
 */
#include "shell/CommandGuard.h"

#include "engine/SException.h"
#include "engine/Serr.h"
#include "engine/Texts.h"
#include "platform/registry/Registry.h"
#include "platform/ui/Dialogs.h"
#include "shell/ShellTexts.h"

#include <algorithm>
#include <exception>
#include <new>

std::string FailureText()
{
    try {
        // Rethrows the exception being handled so that its type picks the handler; with none in
        // flight this ends the program. std::bad_alloc must stay ahead of its base std::exception.
        throw;
    } catch (SException& e) {
        return StructuredExceptionText(e);
    } catch (const std::bad_alloc&) {
        return StatusText(Serr::StatusNoMemory);
    } catch (const Serr::ReadRefused&) {
        return InterfaceText(Text::FileReadRefused);
    } catch (const Serr::Exception& e) {
        return e.code == Serr::StatusCancelled ? std::string() : StatusText(e.code);
    } catch (const Registry::Error& e) {
        return kSettingsStoreFailedText + std::string(e.what());
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return InterfaceText(Text::UnexpectedError);
    }
}

bool ErrorBoxGuard::Run(const std::function<void()>& command) noexcept
{
    std::string text;
    try {
        command();
        return true;
    } catch (...) {
        try {
            text = FailureText();
        } catch (...) {
            text = InterfaceText(Text::UnexpectedError);
        }
    }
    if (text.empty() || std::find(shown_.begin(), shown_.end(), text) != shown_.end())
        return false;
    shown_.push_back(text);
    try {
        MessageDlg(text, mtError, mbOK);
    } catch (...) {
        // The box itself failed (no memory left): the failure stays unshown rather than ending the program.
    }
    // Looked up again by value, since a nested Run may have reallocated the vector while the box
    // was open.
    shown_.erase(std::find(shown_.begin(), shown_.end(), text));
    return false;
}
