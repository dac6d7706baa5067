// The control properties dialog's Test page (a part of TControlPropertiesForm): the device diagnostics report, made
// with the devices closed for probing and opened again afterwards, shown in colour and copied to the clipboard.
#include "components/Bitton.h"
#include "platform/audio/AudioBackend.h"
#include "platform/audio/HostApis.h"
#include "platform/mixer/Mixer.h"
#include "playback/DevicePlay.h"
#include "playback/DeviceRecord.h"
#include "playback/DeviceReport.h"
#include "shell/control/FormControlProperties.h"
#include "shell/control/RecordCommands.h"

#include <QApplication>
#include <QClipboard>
#include <QTextCursor>
#include <QTextEdit>

namespace {

constexpr const char* kCopiedNote = "以上文本内容已复制到剪贴板。";

QColor ColourOf(ReportStyle style, const QColor& text)
{
    switch (style) {
    case ReportStyle::DarkRed:
        return QColor(128, 0, 0);
    case ReportStyle::DarkGreen:
        return QColor(0, 128, 0);
    default:
        return text;
    }
}

} // namespace

void TControlPropertiesForm::CloseDevices()
{
    control_.StopPlay();
    control_.PlayDevice().RequestClose();
    if (recorder_) {
        recorder_->StopRecord();
        recorder_->RecordDevice().RequestClose();
    }
    control_.UpdateButtons(true);
}

void TControlPropertiesForm::ReopenDevices()
{
    // The probes are done: the devices chosen before are ready for the next playback and recording again (a failure
    // stays with the device for the control window's timer to report).
    DevicePlay& output = control_.PlayDevice();
    output.Open(output.Current());
    if (recorder_) {
        DeviceRecord& input = recorder_->RecordDevice();
        input.Open(input.Current());
    }
}

void TControlPropertiesForm::TroubleShootClick()
{
    Details->clear();
    Details->setVisible(true);
    const std::string playing = control_.PlayDevice().Current().description;
    const std::string recording = recorder_ ? recorder_->RecordDevice().Current().description : std::string();
    CloseDevices();
    ReportSettings shown;
    shown.recordTimer = settings_.recordTimer;
    shown.recordLevel = settings_.recordLevel;
    shown.recordMode = settings_.recordMode;
    shown.filterOffset = RecordFilterOffset->isChecked();
    ReportSources sources;
    sources.backend = &backend_;
    std::unique_ptr<SxAudio::HostApiProbe> hosts = sources_.hosts ? sources_.hosts() : SxAudio::MakePortAudioProbe();
    sources.hosts = hosts.get();
    sources.mixers = &SxMixer::Mixers();
    sources.playbackDevice = playing;
    sources.recordDevice = recording;
    report_ = BuildDeviceReport(shown, sources);
    hosts.reset();
    ReopenDevices();
    ShowReport();
}

void TControlPropertiesForm::ShowReport()
{
    QTextCursor cursor(Details->document());
    const QColor text = Details->palette().color(QPalette::WindowText);
    std::string plain;
    for (const ReportPiece& piece : report_) {
        QTextCharFormat format;
        format.setFontWeight(piece.style == ReportStyle::Plain ? QFont::Normal : QFont::Bold);
        format.setFontUnderline(piece.style == ReportStyle::Heading);
        format.setForeground(ColourOf(piece.style, text));
        cursor.insertText(QString::fromStdString(piece.text), format);
        plain += piece.text;
    }
    QApplication::clipboard()->setText(QString::fromStdString(plain));
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    bold.setForeground(text);
    cursor.insertText(QStringLiteral("\n") + QString::fromUtf8(kCopiedNote), bold);
}
