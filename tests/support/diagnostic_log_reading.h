#pragma once
// The diagnostic log as the tests read it: its writer runs on a thread of its
// own, so every reader first waits until the lines logged so far were written.

#include "foundation/diagnostic_log.h"
#include "platform/file_system.h"

#include <chrono>
#include <gtest/gtest.h>
#include <string>

namespace bh::test {

// The log's path, once every line logged before the call reached it.
inline std::string WrittenDiagnosticLogPath() {
    // The bound only turns a writer held for good into a failure instead of a hang.
    if (!FlushDiagnosticLog(std::chrono::minutes(1)))
        ADD_FAILURE() << "the diagnostic log's lines were not written within a minute";
    return GetDiagnosticLogPath();
}

// The log's text so far; "" when there is none.
inline std::string DiagnosticLogText() {
    return ReadFileBytes(WrittenDiagnosticLogPath()).value_or("");
}

} // namespace bh::test
