// The desktop opener as the tests install it: every address handed to the desktop is kept to be read back, and the
// desktop answers as told. It is installed for as long as it lives. Main thread only.
#pragma once

#include "tools/common/Help.h"

#include <QUrl>
#include <string>
#include <vector>

namespace SxTest {

class RecordingOpener : public DocumentOpener {
public:
    // opens: what the desktop answers (false: no program took the address).
    explicit RecordingOpener(bool opens = true) : opens_(opens), previous_(SetDocumentOpener(this)) {}
    ~RecordingOpener() override { SetDocumentOpener(previous_); }
    bool Open(const QUrl& url) override
    {
        opened.push_back(url.toString().toStdString());
        return opens_;
    }
    std::vector<std::string> opened;

private:
    bool opens_;
    DocumentOpener* previous_;
};

} // namespace SxTest
