// The single-instance hand-over. The first copy of the program holds an advisory lock on a file in the user's
// runtime folder and listens on a local socket beside it (user-only). A later copy started with the "same" switch
// and names of existing files finds the lock taken, sends the names to the first copy and ends once the first copy
// has opened them; without the switch, or when the first copy does not answer, it starts as a copy of its own.
//
// The message is the hand-over text (each file's full path in double quotes with inner quotes doubled, then a
// blank; " -play" when playback is asked for; a zero byte) after its length as 4 bytes, least significant first.
// The receiver drops a message longer than kHandOverLimit, one that is not complete within kHandOverReceiveMs,
// and one from a peer that is not the same user; it honours only the quoted names and the play request.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t kHandOverLimit = 1u << 20;
constexpr int kHandOverReceiveMs = 5000;
// How long a later copy waits for the first one to open the files before it starts on its own.
constexpr int kHandOverAnswerMs = 60000;

// The text for the current command line: every file parameter that names an existing file (not a folder), in
// order, made absolute against the current folder; then " -play" when the "play" switch is given. Empty when no
// parameter names an existing file.
std::string HandOverText();

// The requests of a received text (the bytes up to the first zero byte): the quoted names from its start, up to
// the first place that is not a non-empty quoted name, and playback when the text ends with " -play". Names that
// are not absolute paths are left out.
struct HandOverRequest {
    std::vector<std::string> Files;
    bool Play = false;
};
HandOverRequest ParseHandOverText(const char* data, size_t size);

// The message for a text: its length and the text.
std::string HandOverMessage(const std::string& text);

// The user's runtime folder: XDG_RUNTIME_DIR when it is a folder of this user that no one else may enter, else a
// folder "sonatrix-<uid>" in the system's temporary folder made so; empty when neither can be had.
std::string RuntimeFolder();
std::string InstanceLockPath();
std::string InstanceSocketPath();

// The lock that marks the first copy, held until the object goes (the end of the process).
class InstanceLock {
public:
    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    enum class Result { Held, TakenByAnother, Failed };
    Result Acquire(const std::string& path);
    bool Held() const { return fd_ >= 0; }
    void Release();

private:
    int fd_ = -1;
};

// The sender's side: takes the lock; when another copy holds it and the command line has the "same" switch and
// names existing files, sends them to that copy. True when the running copy accepted them and this process must
// end; false when this process starts normally (as the first copy when it took the lock).
bool ForwardToRunningInstance(InstanceLock& lock);

// Sends a text to the socket and waits for the answer; true when the answer is 1.
bool SendHandOver(const std::string& socketPath, const std::string& text, int answerMs = kHandOverAnswerMs);
