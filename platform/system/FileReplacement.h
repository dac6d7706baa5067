// Replacing a file whole: the new content is written to a temporary file beside the file it replaces and takes that
// file's place by a rename only once complete and on the disk, so that a reader sees the old file or the new one
// whole and a failure leaves the old one as it was. Every file the program replaces (sounds, text files such as cue
// sheets and the keyboard file, the settings backup, batch outputs, split pieces, merged files, CD tracks) goes this
// one way, and so every writer refuses the same targets, when it begins and again just before the rename. The new file
// is a new file: another hard link to the old one keeps the old content, as with any editor that saves by renaming.
#pragma once

#include "platform/system/PosixFile.h"

#include <string>

namespace SxSys {

// The file that replacing `target` replaces: a symbolic link is followed, through a chain of links, to the file it
// names, which need not exist yet, so that the link stays a link; any other name is itself. Empty when the links run
// in a loop or one cannot be read.
std::string ReplacedFile(const std::string& target);

// What stands where a name's file would be replaced, looked at before anything is written.
struct ReplacementTarget {
    enum class Kind {
        None,     // no file there yet: a new one is made
        File,     // a regular file someone may write: it is replaced
        Refused,  // not a regular file (a folder, a named pipe, a device), or a file nobody may write: left alone
        BadLinks, // the links run in a loop or one cannot be read
    };
    Kind kind = Kind::BadLinks;
    std::string replaced; // ReplacedFile of the name; empty with BadLinks
};

// Looks at the file replacing `target` would replace. A file nobody may write is refused also for a user whom the
// system would let write it (the superuser): its owner made it read-only, and a rename would not ask. A pipe or a
// device is never opened here (opening a pipe waits for a writer), and a rename would put a plain file in its place.
ReplacementTarget LookAtTarget(const std::string& target);

// Flushes a written file to the disk; false when it cannot be opened or the system refuses.
bool FlushFile(const std::string& name);

// One replacement, from the temporary file to its rename. One thread uses an object at a time; the phases may run on
// different threads one after another.
class FileReplacement {
public:
    // Makes the held temporary file "<prefix>XXXXXX" beside the file `target` replaces. False, with nothing made, when
    // LookAtTarget refuses the target or cannot follow its links, or when that folder takes no new file.
    bool Begin(const std::string& target, const char* prefix = "sxv");
    bool Empty() const noexcept { return temporary_.Empty(); }
    // Where the new content is written, and the file whose place it takes.
    const std::string& Temporary() const noexcept { return temporary_.Name(); }
    const std::string& Replaced() const noexcept { return replaced_; }

    // The written file keeps the private mode its temporary file was made with (0600), whatever the file replaced
    // had: for a file that holds the user's settings. Before Finish.
    void KeepPrivate() noexcept { private_ = true; }
    // Gives the written file the permissions of the file replaced as it is now (its permission bits only: the
    // set-user-ID, set-group-ID and sticky bits belong to that file, not to new content), or for a new file what the
    // user's file-creation mask allows at this moment (a temporary file starts private), and flushes it to the disk.
    // False when the flush fails; the answer stands for the rest of the replacement.
    bool Finish();
    // Finishes the file when that was not done, looks at the target again as Begin did (another program may have put
    // something else there while the new content was written), then renames it over the file replaced and lets it
    // go. False when the target is now refused: it is not a regular file someone may write, or its links lead to
    // another file or cannot be followed; nothing is replaced and the temporary file is removed (Refused). False
    // also when the finish or the rename fails (a folder there makes the rename fail): nothing is replaced, and the
    // temporary file stays, still held.
    bool PutInPlace();
    // After PutInPlace answered false: whether the target was refused, as Begin refuses one, rather than the finish
    // or the rename failing.
    bool Refused() const noexcept { return refused_; }
    // The held temporary file, for a caller that keeps a result which could not take its place, or drops one.
    TempFile& Held() noexcept { return temporary_; }

private:
    bool StillTheSameTarget() const;

    enum class State { Writing, Finished, Failed };
    TempFile temporary_;
    std::string target_;
    std::string replaced_;
    State state_ = State::Writing;
    bool private_ = false;
    bool refused_ = false;
};

} // namespace SxSys
