#include "schedule/schedule_test_support.h"

#include "foundation/diagnostic_log.h"
#include "platform/file_system.h"

namespace bh::test {

std::string ScheduleTest::LogText() const {
    return ReadFileBytes(GetDiagnosticLogPath()).value_or("");
}

} // namespace bh::test
