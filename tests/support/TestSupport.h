// What every test program shares: a private scratch folder and the environment that points the
// program's stores (registry, runtime folder, configuration) into it.
#pragma once

#include <functional>
#include <string>

namespace SxTest {

// The scratch folder of this test program; removed when the program ends.
const std::string& ScratchDir();

// A fresh path inside the scratch folder (the file is not created).
std::string ScratchPath(const std::string& name);

// Called once by the test mains before any test runs.
void PrepareEnvironment();

// The test mains' exit status for GoogleTest's `result`: where the environment names a status in
// SX_ALL_SKIPPED_STATUS (a registration's SKIP_RETURN_CODE), a run that failed nothing, passed nothing and skipped
// something ends with it, so ctest shows the run as skipped only when every case skipped; a failure among skips
// stays a failure, and cases that passed beside a skip make a passed run.
int ExitStatus(int result);

// A folder's test files are linked into one program, and each file runs as a ctest test of its own. Called by the
// test mains after GoogleTest has read its flags: "--file=<Name>" (removed from the arguments) keeps only the tests
// defined in <Name>.cpp, in place of any --gtest_filter. False, with a message, when no test comes from that file.
bool SelectFile(int* argc, char** argv);

// A real child process (fork) for tests of what a process leaves behind when it is killed, or holds while it lives.
// The child runs `body`, which calls `ready` once it reached the state under test; `ready` tells the parent and
// never returns, so the child stays there until it is killed. The child never returns into the test program: a
// body that returns or throws ends it. The constructor waits until the child is ready or has ended.
class ChildProcess {
public:
    explicit ChildProcess(const std::function<void(const std::function<void()>& ready)>& body);
    ~ChildProcess(); // kills a child still running
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Whether the child reached `ready` (false when it ended or could not be started first).
    bool Ready() const { return ready_; }
    // Kills the child with SIGKILL, as a crash or the system would, and waits until it is gone.
    void Kill();

private:
    int pid_ = -1;
    bool ready_ = false;
};

} // namespace SxTest
