#pragma once
// Committed test data lives in tests/data/<folder>/.

#include <string>

namespace bh::test {

// The full path of a file below tests/data.
std::string TestDataPath(const std::string& relative);

} // namespace bh::test
