/*
 * Checks how a path taken from a program's settings becomes an absolute path of this machine, and
 * which paths count as lying on a local drive. Two contexts stand for the two kinds of settings
 * source, a Linux home and a mounted Windows volume, and supply the variable lookup and drive
 * mapping that normalization calls back into. Tables of value, base folder and expected result
 * then run through one function. An empty result means that no usable path came out, while a NUL
 * character throws.
 */
#include "platform/exceptions.h"
#include "storage/configured_path.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <map>

namespace bh {
namespace {

// HOME is bob here while the tests pass /home/ann as the home folder, so a result shows whether
// "~" or $HOME supplied it. A name that is not in the map gives nullopt, which leaves the
// variable's text in the path.
TSettingsReadContext LinuxContext() {
    TSettingsReadContext context;
    context.LookupEnvironment = [](const std::string& name) -> std::optional<std::string> {
        static const std::map<std::string, std::string> values{{"HOME", "/home/bob"},
                                                               {"XDG_DATA", "/data/xdg"}};
        auto found = values.find(name);
        return found == values.end() ? std::nullopt : std::optional(found->second);
    };
    return context;
}

// A Windows volume mounted at /mnt/win as C:, with D: mounted at /mnt/d.
TSettingsReadContext WindowsContext() {
    TSettingsReadContext context;
    context.Target = TSettingsTarget::WindowsVolume;
    context.PathComparison = TNameComparison::CaseInsensitive;
    context.LookupEnvironment = [](const std::string& name) -> std::optional<std::string> {
        if (name == "LOCALAPPDATA")
            return "C:\\Users\\ann\\AppData\\Local";
        return std::nullopt;
    };
    context.MapWindowsPath = [](const std::string& path) {
        // Drops the drive letter and colon, so the path must have at least two characters. "C:\"
        // leaves "/", which is cleared below so that the drive root maps to "/mnt/win" without a
        // trailing slash.
        std::string rest = path.substr(2);
        for (char& c : rest)
            if (c == '\\')
                c = '/';
        if (rest == "/")
            rest.clear();
        // The cast keeps std::toupper defined for bytes above 127, which may be negative as plain
        // char.
        char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
        // A drive that is not mounted gives an empty string, and normalization passes that on:
        // "E:\Elsewhere" ends as "".
        return letter == 'C' ? "/mnt/win" + rest : letter == 'D' ? "/mnt/d" + rest : std::string();
    };
    return context;
}

TEST(NormalizeConfiguredPathTest, LinuxForms) {
    const TSettingsReadContext context = LinuxContext();
    struct TCase {
        std::string Value, Base, Expected;
    };
    // The order of steps shows in the results. Outer blanks go before the quotes, and quotes
    // before the trailing slash, so "/quoted/" in quotes becomes /quoted. An undefined variable
    // stays as text and is then joined to the base like any relative name. Without a base a
    // relative value stays relative, and "~" alone is an ordinary name.
    for (const TCase& c : {
             TCase{"~/Music/Spotify", "", "/home/ann/Music/Spotify"},
             TCase{"  \"rel dir\"  ", "/cfg", "/cfg/rel dir"},
             TCase{"\"/quoted/\"", "", "/quoted"},
             TCase{"/", "/cfg", "/"},
             TCase{"/data/Torrents/", "", "/data/Torrents"},
             TCase{"/data//a/./b/../c/", "", "/data/a/c"},
             TCase{"$HOME/x", "", "/home/bob/x"},
             TCase{"${XDG_DATA}/y", "", "/data/xdg/y"},
             TCase{"${XDG_DATA}y", "", "/data/xdgy"},
             TCase{"$UNSET/x", "/cfg", "/cfg/$UNSET/x"},
             TCase{"${XDG_DATA/x", "", "${XDG_DATA/x"},
             TCase{"price$", "", "price$"},
             TCase{"a\\b", "/cfg", "/cfg/a\\b"},
             TCase{"relative/", "", "relative"},
             TCase{"~", "/cfg", "/cfg/~"},
             TCase{"", "/cfg", ""},
             TCase{"  \"\"  ", "/cfg", ""},
         })
        EXPECT_EQ(NormalizeConfiguredPath(c.Value, c.Base, "/home/ann", context), c.Expected) << c.Value;
    EXPECT_EQ(NormalizeConfiguredPath("~/x", "/cfg", "", context), "") << "no home to put in place of ~";
}

TEST(NormalizeConfiguredPathTest, WindowsVolumeForms) {
    const TSettingsReadContext context = WindowsContext();
    struct TCase {
        std::string Value, Base, Expected;
    };
    // The base may be a Windows path or one already mapped; both end below the mount. A server
    // share is refused rather than joined to the base, although a base is given.
    for (const TCase& c : {
             TCase{"~/Music/Spotify", "", "/mnt/win/Users/ann/Music/Spotify"},
             TCase{"~\\Music", "", "/mnt/win/Users/ann/Music"},
             TCase{"\"Cache\\Data\"", "C:\\cfg", "/mnt/win/cfg/Cache/Data"},
             TCase{"C:\\", "", "/mnt/win"},
             TCase{"D:/Torrents/", "", "/mnt/d/Torrents"},
             TCase{"E:\\Elsewhere", "", ""},
             TCase{"%LOCALAPPDATA%\\Spotify\\", "", "/mnt/win/Users/ann/AppData/Local/Spotify"},
             TCase{"%UNDEFINED%\\x", "", "%UNDEFINED%\\x"},
             TCase{"\\\\server\\share\\x", "C:\\cfg", ""},
             TCase{"Storage\\x", "/mnt/win/Users/ann/AppData/Roaming/Spotify",
                   "/mnt/win/Users/ann/AppData/Roaming/Spotify/Storage/x"},
         })
        EXPECT_EQ(NormalizeConfiguredPath(c.Value, c.Base, "C:\\Users\\ann", context), c.Expected) << c.Value;
    // The home folder may also come in its mapped Linux form.
    EXPECT_EQ(NormalizeConfiguredPath("~/Music", "", "/mnt/win/Users/ann", context),
              "/mnt/win/Users/ann/Music");
}

TEST(NormalizeConfiguredPathTest, ANulCharacterIsNoPath) {
    const TSettingsReadContext context = LinuxContext();
    // The explicit length 8 is needed: built from the literal alone, the string would end at the
    // NUL and hold just "/data". The second check puts the NUL in the base instead, which is
    // refused as well.
    EXPECT_THROW(NormalizeConfiguredPath(std::string("/data\0/x", 8), "", "/home/ann", context),
                 EArgumentException);
    EXPECT_THROW(NormalizeConfiguredPath("x", std::string("/c\0", 3), "/home/ann", context),
                 EArgumentException);
}

TEST(IsLocalDrivePathTest, OnlyAbsolutePathsOfLocalMounts) {
    test::TempFolder folder;
    EXPECT_TRUE(IsLocalDrivePath(folder.Path()));
    // The path need not exist; its place below a local mount decides.
    EXPECT_TRUE(IsLocalDrivePath(folder / "not/yet/there"));
    EXPECT_TRUE(IsLocalDrivePath("/"));
    for (const char* path : {"", "relative/path", "\\\\server\\share", "C:\\Users"})
        EXPECT_FALSE(IsLocalDrivePath(path)) << path;
    // Here a NUL gives false, not the exception that normalization throws.
    EXPECT_FALSE(IsLocalDrivePath(std::string("/tmp\0x", 6)));
}

} // namespace
} // namespace bh
