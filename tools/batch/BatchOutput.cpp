#include "tools/batch/BatchOutput.h"

#include "engine/File.h"
#include "engine/SException.h"
#include "engine/Serr.h"
#include "engine/Texts.h"
#include "engine/Train.h"
#include "engine/Transform.h"
#include "platform/system/FileReplacement.h"
#include "sdk/Sap.h"
#include "sdk/Sfx.h"
#include "tools/batch/BatchReport.h"

#include <unistd.h>

namespace {

// Opens, fills and closes the file; the status of the first failure, 17 for a cancel.
int WriteFrames(BatchReport& report, const std::string& path, Sap::AudioFile& file, Sap::Format& format, Train& train,
                bool& opened)
{
    int status = file.OpenWrite(path.c_str(), &format);
    if (status != 0)
        return status;
    opened = true;
    TransformBuffer buffer;
    Sfx::Progress* progress = report.Progress();
    while (status == 0) {
        const int got = train.Read(buffer.items, Sfx::BlockFrames);
        if (got < 0) {
            status = -got;
            break;
        }
        if (got == 0)
            break;
        status = file.Write(buffer.items, got);
        if (status == 0 && progress && !progress->Update(static_cast<double>(train.Position())))
            status = Serr::StatusCancelled;
    }
    opened = false;
    const int closed = file.CloseWrite();
    return status != 0 ? status : closed;
}

} // namespace

std::string QuotedFileNamePrefix(const std::string& path)
{
    return "\"" + FileNamePart(path) + "\": ";
}

bool WriteTrainToAudioFile(BatchReport& report, const std::string& path, Sap::AudioFile& file, Sap::Format& format,
                           Train& train)
{
    int status = Serr::StatusOk;
    bool opened = false;
    bool systemException = false;
    try {
        // Answers false also when the chain already has the format's rate and channels: nothing to check.
        AdaptTrainToFormat(&train, &format);
        status = WriteFrames(report, path, file, format, train, opened);
    } catch (const Serr::Exception& e) {
        status = e.code > 0 ? e.code : Serr::StatusUnknown;
    } catch (...) {
        // A fault inside a stage (an SException) or anything else: the run reports it and goes on.
        status = Serr::StatusCancelled;
        systemException = true;
    }
    if (opened)
        file.CloseWrite();
    if (status == Serr::StatusOk) {
        report.AddMessage(InterfaceText(Text::Done), BatchInformation);
        return true;
    }
    ::unlink(path.c_str());
    if (systemException)
        report.AddMessage(InterfaceText(Text::SystemException), BatchError);
    else if (report.NotifyMissingEncoder(status, &format))
        report.CancelRun();
    else if (status != Serr::StatusCancelled)
        report.AddMessage(StatusText(status), BatchError);
    return false;
}

bool CheckOutputFile(BatchReport& report, const std::string& path, bool overwrite)
{
    if (!DoesFileExist(path.c_str()))
        return true;
    if (!overwrite) {
        report.AddMessage(QuotedFileNamePrefix(path) + InterfaceText(Text::FileExistsNotOverwritten), BatchError);
        return false;
    }
    // A target no replacement takes is refused before any work, with the line a refused replacement gives; a pipe is
    // never opened here, where opening it would wait for a writer.
    if (SxSys::LookAtTarget(path).kind == SxSys::ReplacementTarget::Kind::Refused) {
        report.AddMessage(QuotedFileNamePrefix(path) + StatusText(Serr::StatusCannotCreate), BatchError);
        return false;
    }
    if (CanOpenExclusive(path.c_str()))
        return true;
    report.AddMessage(QuotedFileNamePrefix(path) + InterfaceText(Text::FileInUse), BatchError);
    return false;
}
