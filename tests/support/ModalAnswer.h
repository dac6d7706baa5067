// Answering a modal window from a GUI test: the test arms the answer, then runs the command whose window blocks in
// its own event loop; the answer runs inside that loop once the window shows. Whatever is still armed when the test
// ends is dropped with it. Main (GUI) thread only.
#pragma once

#include "tests/support/TestContext.h"

#include <QApplication>
#include <QTimer>
#include <functional>
#include <memory>

namespace SxTest {

// Runs `step` from whatever event loop runs (a modal window's own), every `ms` milliseconds, until it answers true or
// the test ends.
inline void PollUntil(std::function<bool()> step, int ms = 1)
{
    QObject* const context = TestContext();
    auto poll = std::make_shared<std::function<void()>>();
    // The pending timer holds the poll; the poll holds only itself weakly, so it goes with the test's timers.
    *poll = [self = std::weak_ptr<std::function<void()>>(poll), step = std::move(step), ms, context] {
        if (step())
            return;
        if (auto again = self.lock())
            QTimer::singleShot(ms, context, [again] { (*again)(); });
    };
    QTimer::singleShot(0, context, [poll] { (*poll)(); });
}

// Runs `answer` on the first modal window of class Form once it shows. A form already answered (its result set,
// its loop about to end) is not a new showing: the loop ends a moment after the answer, not within it.
template <class Form> void AnswerModal(std::function<void(Form&)> answer)
{
    PollUntil([answer = std::move(answer)] {
        auto* form = qobject_cast<Form*>(QApplication::activeModalWidget());
        if constexpr (requires { form->ModalResult(); }) {
            if (form && form->ModalResult() != 0)
                form = nullptr;
        }
        if (form)
            answer(*form);
        return form != nullptr;
    });
}

} // namespace SxTest
