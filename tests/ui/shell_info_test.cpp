#include "platform/file_attributes.h"
#include "ui/widgets/shell_info.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

// Types are named as the file manager names them: by the MIME database's
// comment, also for an extension it does not know.
TEST(ShellInfo, TypesAreNamedByTheMimeComment) {
    TShellInfoCache cache;
    struct Case {
        const char* Name;
        uint32_t Attributes;
        const char* Description;
    } cases[] = {
        {"report.pdf", 0, "PDF document"},
        {"photo.JPG", 0, "JPEG image"},
        {"firmware.bin", 0, "Unknown"},
        {"data.zzqx", 0, "Unknown"},
        {"README", 0, "File"},
        {"docs", FILE_ATTRIBUTE_DIRECTORY, "Folder"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cache.GetShellInfo(c.Name, c.Attributes, false).Description, c.Description) << c.Name;
}

} // namespace
} // namespace bh
