// Every volume test writes its diagnostic log into the test folder.
#include "volume/ntfs_test_image.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace {

class VolumeTestEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ::setenv("XDG_DATA_HOME", (bh::test::VolumeTestFolder() / "data").c_str(), 1); }
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new VolumeTestEnvironment);

} // namespace
