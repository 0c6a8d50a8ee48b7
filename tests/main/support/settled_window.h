#pragma once
// Whether the main window has settled: nothing it started still runs or
// waits. The window tests and benchmarks wait for it after each step.

#include <functional>
#include <string>

namespace bh {
class TMainWindow;
}

namespace bh::test {

// No scan task, targeted refresh or queued folder read; no tree reader, and
// no replaced tree that readers still hold; the overview neither calculates,
// nor waits with a request, nor has changes of the tree to follow; no
// folder's disk check pending, no command looking at the disk or waiting
// for the tree after it looked, no space saving being read; and the window
// takes input.
bool IsWindowSettled(TMainWindow& window);

struct TSettling {
    // What else must hold.
    std::function<bool()> Condition{};
    // Runs before every look: a test whose overview follows a clock of its
    // own moves it on here.
    std::function<void()> EachLook{};
    int TimeoutMs = 120000;
};

// Scans the path as the Scan menu does and processes events until the
// scan's set-up answered: its task started, or the command ended (a question
// declined, the window closing). False when the time passed first.
bool ScanFolderUntilStarted(TMainWindow& window, const std::string& path);

// Processes events until the window settled and the condition holds; false
// when the time passed first.
bool WaitUntilSettled(TMainWindow& window, const TSettling& settling = {});

} // namespace bh::test
