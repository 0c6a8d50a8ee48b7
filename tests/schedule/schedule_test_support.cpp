/*
 * Gives the schedule tests the diagnostic log through the shared reader.
 */
#include "schedule/schedule_test_support.h"

#include "platform/file_system.h"
#include "support/diagnostic_log_reading.h"

namespace bh::test {

std::string ScheduleTest::LogText() const {
    return DiagnosticLogText();
}

} // namespace bh::test
