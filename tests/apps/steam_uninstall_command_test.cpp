/*
 * Runs a table of commands through ValidSteamUninstallCommand and checks that a Steam uninstall
 * link with a short decimal id comes back in one fixed spelling, while everything else in the
 * table is refused.
 */
#include "apps/steam_uninstall_command.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

TEST(SteamUninstallCommand, OnlyTheUninstallLinkWithDigitsIsAccepted) {
    struct Case {
        const char* command;
        const char* link; // nullptr: refused
    } cases[] = {
        {"steam://uninstall/42", "steam://uninstall/42"},
        {"  STEAM://Uninstall/1234567890 \t", "steam://uninstall/1234567890"},
        {"steam://uninstall/", nullptr},
        {"steam://uninstall/12345678901", nullptr}, // 11 digits
        {"steam://run/42", nullptr},
        {"steam://uninstall/42/../../run/7", nullptr},
        {"steam://uninstall/42;touch x", nullptr},
        {"steam://uninstall/42 --x", nullptr},
        {"steam://uninstall/-1", nullptr},
        {"steam://uninstall/４２", nullptr}, // full-width digits
        {"xsteam://uninstall/42", nullptr},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        // An accepted command is not echoed: the second case goes in with outer blanks and
        // capitals and comes out trimmed, with scheme and verb in lower case.
        std::optional<std::string> link = ValidSteamUninstallCommand(c.command);
        if (c.link)
            EXPECT_EQ(link, std::optional<std::string>(c.link)) << c.command;
        else
            EXPECT_FALSE(link) << c.command;
    }
}

} // namespace
} // namespace bh
