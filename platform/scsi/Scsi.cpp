#include "platform/scsi/Scsi.h"
#include "platform/scsi/SgioInterface.h"

#include <atomic>
#include <cstring>

namespace Scsi {

namespace {

// The texts that name a Windows layer are worded for this system: there is no ASPI module, the pass-through is
// SG_IO, and a drive that cannot be opened is a matter of the device's group, not of administrator rights.
constexpr const char* kTexts[StatusCount] = {
    "成功。",
    "ASPI 模块无法加载或已丢失。",
    "此系统上的 ASPI 模块已被破坏，或不兼容，或无法加载。",
    "无法找到 CD-ROM 驱动适配器，ASPI 报告说是因为没有安装适配器。",
    "在此系统上无法使用 ASPI 。",
    "此系统不支持 SCSI 直通（SG_IO）模式。",
    "无法打开或访问 CD-ROM 驱动器。\n读取这张 CD 需要对驱动器设备的访问权限：\n请把用户加入 \"cdrom\" "
    "用户组，然后重新登录。",
    "没有找到 CD-ROM 驱动器。",
    "请在驱动器中插入一张音频 CD。",
    "唱盘中没有包含曲目。",
    "唱盘中没有包含任何音频曲目。",
    "由于划痕或某些缺陷导致连续读取失败。无论如何还要继续吗？",
    "访问 CD-ROM 驱动器命令无效。",
    "选定的设备无效。",
    "接口没有完全初始化。",
    "数值超出正常范围。",
    "没有足够的有效内存空间来完成任务。",
};

class SystemFactory : public TransportFactory {
public:
    std::unique_ptr<InterfaceObject> Create(int kind) override
    {
        if (kind == KindAspi)
            throw Status{StatusNoAspi};
        if (kind == KindPassThrough)
            return std::make_unique<SgioInterface>();
        throw Status{StatusOutOfRange};
    }
};

SystemFactory gSystemFactory;
std::atomic<TransportFactory*> gFactory{&gSystemFactory};

} // namespace

const char* StatusText(int code) noexcept
{
    return code >= 0 && code < StatusCount ? kTexts[code] : kTexts[StatusCommandFailed];
}

void InitCommandBlock(CommandBlock& block, uint32_t length, uint8_t* buffer, bool dataIn)
{
    block = CommandBlock{};
    block.Command = CommandExecute;
    if (buffer != nullptr && length > 0)
        block.Flags = dataIn ? FlagDataIn : FlagDataOut;
    block.BufferLength = length;
    block.Buffer = buffer;
    block.SenseLength = SenseBytes;
    if (buffer != nullptr && length > 0)
        std::memset(buffer, 0, length);
}

TransportFactory* SetTransportFactory(TransportFactory* factory)
{
    return gFactory.exchange(factory != nullptr ? factory : &gSystemFactory);
}

std::unique_ptr<InterfaceObject> CreateTransport(int kind)
{
    return gFactory.load()->Create(kind);
}

} // namespace Scsi
