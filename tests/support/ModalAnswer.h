// Answering a modal window from a GUI test: the test arms the answer, then runs the command whose window blocks in
// its own event loop; the answer runs inside that loop once the window shows. Main (GUI) thread only.
#pragma once

#include <QApplication>
#include <QTimer>
#include <functional>
#include <memory>

namespace SxTest {

// Runs `answer` on the first modal window of class Form once it shows.
template <class Form> void AnswerModal(std::function<void(Form&)> answer)
{
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [poll, answer] {
        if (auto* form = qobject_cast<Form*>(QApplication::activeModalWidget()))
            answer(*form);
        else
            QTimer::singleShot(1, *poll);
    };
    QTimer::singleShot(0, *poll);
}

} // namespace SxTest
