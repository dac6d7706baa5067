/*
 * Recognises one kind of failed save, a missing codec for an mp3 format, and turns it into a
 * yes/no message that can open the encoder's page.
 */
#include "tools/common/EncoderNotice.h"

#include "engine/Serr.h"
#include "engine/Texts.h"
#include "platform/system/AsciiCase.h"
#include "platform/ui/Dialogs.h"
#include "sdk/Sap.h"
#include "tools/common/Help.h"

namespace {

// The address shown when no MP3 encoder is installed.
constexpr const char* kMp3EncoderPage = "https://lame.sourceforge.io/";

} // namespace

bool NotifyMissingMp3Encoder(int status, Sap::Format* format)
{
    if (status != Serr::StatusNoCodec || !format || !format->GetExtension() ||
        !SxSys::EqualsNoCase(format->GetExtension(), "mp3"))
        return false;
    if (MessageDlg(InterfaceText(Text::NoMp3Encoder), mtError, mbYesNo) == mrYes)
        OpenDocument(kMp3EncoderPage);
    // Answering No counts as handled too, so the caller need not report the status again.
    return true;
}
