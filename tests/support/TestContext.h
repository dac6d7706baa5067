// The running test's context object (GUI test programs): a timer or a queued call that a test or a fixture arms with
// it ends with the test, so nothing armed in one test fires in the next on objects that are gone. Main thread only.
#pragma once

class QObject;

namespace SxTest {

// Made as each test starts and deleted as it ends; null outside a test.
QObject* TestContext();

} // namespace SxTest
