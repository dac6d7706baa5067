// Answering a modal window from a GUI test: the test arms the answer, then runs the command whose window blocks in
// its own event loop; the answer runs inside that loop once the window shows. Main (GUI) thread only.
#pragma once

#include <QApplication>
#include <QTimer>
#include <functional>
#include <memory>

namespace SxTest {

// Runs `answer` on the first modal window of class Form once it shows. A form already answered (its result set,
// its loop about to end) is not a new showing: the loop ends a moment after the answer, not within it.
template <class Form> void AnswerModal(std::function<void(Form&)> answer)
{
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [poll, answer] {
        auto* form = qobject_cast<Form*>(QApplication::activeModalWidget());
        if constexpr (requires { form->ModalResult(); }) {
            if (form && form->ModalResult() != 0)
                form = nullptr;
        }
        if (form)
            answer(*form);
        else
            QTimer::singleShot(1, *poll);
    };
    QTimer::singleShot(0, *poll);
}

} // namespace SxTest
