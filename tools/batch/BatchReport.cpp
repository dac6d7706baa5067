/*
 * Composes each message of a batch run into one prefixed line, counts it by level and copies it to
 * the log, using the file name and step set by earlier calls.
 */
#include "tools/batch/BatchReport.h"

#include "engine/Texts.h"

#include <algorithm>

std::string BatchMessages::Compose(const std::string& text, int level)
{
    std::string line = text;
    std::replace_if(
        line.begin(), line.end(), [](char c) { return c == '\n' || c == '\t'; }, ' ');
    if (step_ != 0) {
        if (level == BatchError || level == BatchWarning)
            line = InterfaceText(Text::Steps) + std::to_string(step_) + ": " + line;
        // Even an information line uses up the step, so a later error has no step prefix until
        // SetStep is called again.
        step_ = 0;
    }
    // Put on last, so the name leads: error "bad" at step 2 of a.wav gives "a.wav: 步数2: bad".
    if (!fileName_.empty())
        line = fileName_ + ": " + line;
    if (level == BatchError)
        ++errors_;
    else if (level == BatchWarning)
        ++warnings_;
    if (LogOpen()) {
        const std::string logged = line + '\n';
        log_.Write(logged.data(), static_cast<int>(logged.size()));
    }
    return line;
}

bool BatchMessages::OpenLog(const std::string& path)
{
    return log_.Create(path.c_str());
}

void BatchMessages::SetFileName(const std::string& name)
{
    fileName_ = FileNamePart(name);
}
