/*
 * Puts BH_TEST_DATA_DIR before a relative name, without checking that the file exists.
 */
#include "support/test_data.h"

namespace bh::test {

std::string TestDataPath(const std::string& relative) {
    return std::string(BH_TEST_DATA_DIR) + "/" + relative;
}

} // namespace bh::test
