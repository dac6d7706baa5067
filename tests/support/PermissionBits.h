// Files that may not be read, also when the tests run as root: while a PermissionBitsApply lives, the calling thread
// lacks the capabilities that override the permission bits of files and folders, so a file of mode 000 refuses it as
// it refuses any other user. Capabilities belong to a thread: only what this thread opens meanwhile is refused. Main
// (test) thread only.
#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace SxTest {

class PermissionBitsApply {
public:
    PermissionBitsApply()
    {
        if (syscall(SYS_capget, &header_, saved_) != 0)
            return;
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        lowered_ = syscall(SYS_capset, &header_, lowered) == 0;
    }
    // The permitted set kept them: they come back.
    ~PermissionBitsApply()
    {
        if (lowered_)
            syscall(SYS_capset, &header_, saved_);
    }
    PermissionBitsApply(const PermissionBitsApply&) = delete;
    PermissionBitsApply& operator=(const PermissionBitsApply&) = delete;

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
    bool lowered_ = false;
};

} // namespace SxTest
