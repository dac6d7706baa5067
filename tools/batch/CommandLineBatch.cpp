#include "tools/batch/CommandLineBatch.h"

#include "engine/EngineMessages.h"
#include "engine/File.h"
#include "engine/Switches.h"
#include "engine/Texts.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Form.h"
#include "tools/batch/BatchFiles.h"
#include "tools/batch/FormBatch.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

// What would have been a box goes to the standard error stream; every question takes its default answer.
class StandardErrorMessages : public EngineMessages, public MessageSink {
public:
    StandardErrorMessages() : previousSink(SetMessageSink(this)) { SetEngineMessages(this); }
    ~StandardErrorMessages() override
    {
        SetEngineMessages(nullptr);
        SetMessageSink(previousSink);
    }
    void ShowError(const char* text, const char*) override { Print(text); }
    int Confirm(const char* question, int, int defaultAnswer) override
    {
        Print(question);
        return defaultAnswer;
    }
    TModalResult Show(const MessageRequest& request) override
    {
        Print(request.Text.c_str());
        if (request.DefaultResult != mrNone)
            return request.DefaultResult;
        return (request.Buttons & mbYes) ? mrNo : mrOk;
    }

    // An error box with OK after all, through the sink this one stands in for (the program's own boxes).
    void ShowErrorBox(const std::string& text)
    {
        struct Back {
            MessageSink* self;
            ~Back() { SetMessageSink(self); }
        } back{SetMessageSink(previousSink)};
        MessageDlg(text, mtError, mbOK);
    }

private:
    static void Print(const char* text) { std::fprintf(stderr, "%s\n", text ? text : ""); }
    MessageSink* previousSink;
};

// The text after the first ":" of the switch found by that prefix.
std::optional<std::string> ValueAfterColon(const char* name)
{
    const int index = FindSwitch(name, false);
    if (index == 0)
        return std::nullopt;
    const std::string& parameter = CommandLine()[index - 1];
    const size_t colon = parameter.find(':');
    return colon == std::string::npos ? std::string() : parameter.substr(colon + 1);
}

// Loads the preset the switches name; false when there is none to run. A preset that cannot be loaded says so on the
// standard error stream and in the log; where the windows reach a screen and no log was asked for, in an error box
// as well, which holds the run until OK is clicked, as a failed run's window does: a desktop user does not see the
// standard error stream.
bool LoadNamedPreset(TBatchForm& form, StandardErrorMessages& messages, bool logged)
{
    if (const std::optional<std::string> name = ValueAfterColon("process:")) {
        if (!form.LoadPreset(*name)) {
            const std::string text = InterfaceText(Text::CannotLoadPreset) + *name;
            form.Report(text, true);
            if (OnAScreen() && !logged)
                messages.ShowErrorBox(text);
            return false;
        }
        form.setWindowTitle(form.windowTitle() + QStringLiteral(" (") + QString::fromStdString(*name) +
                            QStringLiteral(")"));
        return true;
    }
    if (FindSwitch("process", true) == 0)
        return false;
    form.LoadPreset(InterfaceText(Text::DefaultPreset));
    return true;
}

void ReadRegion(TBatchForm& form)
{
    const std::optional<std::string> value = SwitchValue("region:");
    if (!value)
        return;
    double start = 0, length = 0;
    if (!ParseRegionText(*value, start, length)) {
        std::fprintf(stderr, "region:%s\n", value->c_str());
        return;
    }
    form.SetRegion(value->find('.') != std::string::npos ? 2 : 1, start, start + length);
}

// The file parameters as entries of the batch list, which the run expands: an existing file by its full path, a
// name with wildcards that names no file as a pattern, any other name as given (from the current folder). A name
// that finds nothing is thus an error line of the run, not a parameter passed over in silence.
std::vector<BatchEntry> FileEntries()
{
    const auto& parameters = CommandLine();
    std::vector<BatchEntry> entries;
    for (int i = 1; i <= static_cast<int>(parameters.size()); ++i) {
        if (!IsFileParameter(i))
            continue;
        const std::string& parameter = parameters[i - 1];
        std::string full;
        if (DoesFileExist(parameter.c_str()) && LongFullPathName(parameter.c_str(), full))
            entries.push_back({full, false});
        else
            entries.push_back({AbsoluteEntry(parameter), HasWildcard(FileNamePart(parameter))});
    }
    return entries;
}

} // namespace

int RunBatchFromCommandLine(QWidget* owner, EffectManager* effects)
{
    StandardErrorMessages quiet;
    TBatchForm form(owner, effects, nullptr);
    const std::optional<std::string> log = ValueAfterColon("proclog:");
    if (log)
        form.SetLogFile(*log);
    if (!LoadNamedPreset(form, quiet, log && !log->empty()))
        return 1;
    ReadRegion(form);
    const std::optional<std::string> clipboard = ValueAfterColon("clipboard:");
    const bool clipboardNamed = clipboard && !clipboard->empty();
    if (clipboardNamed) {
        // A name that finds no sound goes to the run as it stands, which says so in an error line: the paste steps
        // would otherwise have nothing to paste without a word.
        std::string full;
        form.SetClipboardFile(LongFullPathName(clipboard->c_str(), full) ? full : AbsoluteEntry(*clipboard));
    }
    bool added = false;
    for (const BatchEntry& entry : FileEntries()) {
        if (entry.pattern)
            form.AddPattern(entry.path);
        else
            form.AddFileOrPlaylist(entry.path);
        added = true;
    }
    // No file named: nothing to run, and nothing failed ("-install -process" only makes the settings store). A
    // clipboard file named is put on the clipboard all the same, so that one that does not open says so.
    if (!added && !clipboardNamed)
        return 0;
    return form.BeginExecute(true) ? 0 : 1;
}
