// The program's command guard, installed by the shell's hooks: whatever a command raises becomes the program's error
// box and the program goes on. The box says, in the order the program's catch sites use: for a processor fault its
// exception text, for a failed allocation the out-of-memory status, for a status exception its status text (nothing
// for a cancel), for a settings store that failed its message, for another standard exception its own text, for
// anything else the unexpected-error text. By the time the box shows, the command has unwound: the edit operations
// leave the sound, its undo list and its selection as they were, and what a command changed for its run it puts back on
// the way out.
//
// Main thread only.
#pragma once

#include "platform/ui/Idle.h"

#include <string>
#include <vector>

// The text the guard's box gives the exception being handled (call it inside a catch block); empty: nothing to show.
// Only for a command that adds context to its failure (the file it was working on, a help topic, state to put back)
// and shows the box itself; every other command lets its failure reach the guard.
std::string FailureText();

class ErrorBoxGuard : public CommandGuard {
public:
    bool Run(const std::function<void()>& command) noexcept override;

private:
    // The texts of the boxes this guard shows now. A handler that runs again while its failure's box is open (a
    // timer, an idle pass) fails the same way again: that failure is not shown a second time over the first.
    std::vector<std::string> shown_;
};
