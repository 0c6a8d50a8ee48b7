#include "platform/user_account.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

TEST(UserAccountTest, TheLeastUidOfARegularUser) {
    const std::pair<const char*, uint32_t> cases[] = {
        {"", 1000},
        {"# UID_MIN 500\nUID_MAX 60000\n", 1000},
        {"UID_MIN\t\t\t 1000\n", 1000},
        {"MAIL_DIR /var/mail\n  UID_MIN   500   # old systems\nSYS_UID_MIN 101\n", 500},
        {"UID_MIN 500\r\n", 500},
        {"UID_MIN five\n", 1000},
        {"UID_MINIMUM 5\nUID_MIN\n", 1000},
    };
    for (const auto& [text, uidMin] : cases)
        EXPECT_EQ(ParseLoginDefsUidMin(text), uidMin) << text;
    EXPECT_GT(GetUidMin(), 0u);
}

} // namespace
} // namespace bh
