// The installed-application discovery against its speed targets:
//  - a Windows volume with 2,000 Uninstall entries (HKLM64, HKLM32 and a
//    profile's HKCU; suites sharing folders, Installer products without a
//    folder that component evidence places), 60,000 component values and 300
//    Steam manifests: under 1 s;
//  - a Linux home with Steam and 500 manifests: under 0.2 s.
// Both are made once in the temporary folder, then discovered warm.
//
//   brenhavel-installed-apps-bench
//
// Each figure is the median and the best of several runs, in milliseconds.

#include "apps/installed_app_discovery.h"
#include "apps/msi_evidence.h"
#include "support/hive_builder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace bh;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using test::HiveWriter;

// The two figures kept of one series of timed rounds, both in milliseconds: the middle of the
// sorted times and the shortest, which is the round least disturbed by other load.
struct TFigure {
    double Median = 0;
    double Best = 0;
};

// Times each call of once separately, then sorts, so the median is an index and the best is the
// front. With 5 runs the median is times[2], with 7 it is times[3]. The figures are read straight
// from the vector, so runs must be at least 1.
TFigure Measure(int runs, const std::function<void()>& once) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        auto start = Clock::now();
        once();
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times.front()};
}

// The parent folders are made first because an ofstream creates the file but not the folders above
// it; folders that exist already are no error. Binary mode writes the text byte for byte.
void WriteFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Builds a braced product code that differs for each i, which appears in hexadecimal in the first
// group and in decimal in the last: 1600 gives {10000640-0000-4000-8000-000000001600}. The result
// has 38 characters, so it fits the buffer with its terminator.
std::string Code(int i) {
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "{%08X-0000-4000-8000-%012d}", 0x10000000 + i, i);
    return buffer;
}

// Writes one Steam manifest as text in Valve's nested key-value form. dir must be the folder's
// name under steamapps/common, which both callers create just before. The single depot takes the
// number after the application's, so 1000 lists depot 1001.
std::string Manifest(int id, const std::string& dir) {
    return "\"AppState\"\n{\n\t\"appid\"\t\t\"" + std::to_string(id) +
           "\"\n\t\"Universe\"\t\t\"1\"\n\t\"name\"\t\t\"Game " + std::to_string(id) +
           "\"\n\t\"StateFlags\"\t\t\"4\"\n\t\"installdir\"\t\t\"" + dir +
           "\"\n\t\"SizeOnDisk\"\t\t\"123456789\"\n\t\"InstalledDepots\"\n\t{\n\t\t\"" +
           std::to_string(id + 1) + "\"\n\t\t{\n\t\t\t\"manifest\"\t\t\"123\"\n\t\t}\n\t}\n}\n";
}

// Type 1 is the registry's REG_SZ, whose data is UTF-16, hence the conversion.
HiveWriter::Value Text(const std::string& name, const std::string& text) {
    return {name, 1, HiveWriter::Utf16Data(text)};
}
// Type 4 is REG_DWORD, stored little-endian. Shifting out the lowest byte first gives that order
// whatever the machine's own: 1000 becomes the bytes E8 03 00 00.
HiveWriter::Value Dword(const std::string& name, uint32_t value) {
    std::string data(4, '\0');
    for (int i = 0; i < 4; ++i)
        data[i] = static_cast<char>(value >> (8 * i));
    return {name, 4, data};
}

// 2,000 entries: 1,200 with folders of their own, 400 as suites of four
// parts sharing 100 folders, 400 Installer products without a folder whose
// family has one and whose components lie in it.
void MakeWindowsVolume(const fs::path& v) {
    fs::create_directories(v / "Windows/System32/config");
    fs::create_directories(v / "Users/Ann/AppData/Local");
    fs::create_directories(v / "ProgramData");
    HiveWriter software((v / "Windows/System32/config/SOFTWARE").string());
    const std::string current = "Microsoft\\Windows NT\\CurrentVersion";
    software.SetString(current, "SystemRoot", "C:\\Windows");
    software.SetDword(current, "CurrentMajorVersionNumber", 10);
    // This path ties the profile's SID to the folder where the next hive, Ann's NTUSER.DAT, is
    // made. Both must name the same user folder.
    software.SetString(current + "\\ProfileList\\S-1-5-21-1-1001", "ProfileImagePath", "C:\\Users\\Ann");
    HiveWriter ann((v / "Users/Ann/NTUSER.DAT").string());

    // Spreads the entries over three places by i % 4: 0 and 1 go to the 64-bit view, 2 to
    // WOW6432Node, 3 to Ann's hive. Over 2,000 entries that makes 1,000, 500 and 500.
    auto entry = [&](int i, std::vector<HiveWriter::Value> values) {
        const char* views[] = {"Microsoft\\Windows\\CurrentVersion\\Uninstall\\",
                               "WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"};
        // The number of values tells the two kinds apart: ordinary entries pass six and are named
        // App plus the number, Installer products pass seven and are named by their product code.
        // A value added to the ordinary entries would turn their key names into codes.
        const std::string name = values.size() > 6 ? Code(i) : "App" + std::to_string(i);
        if (i % 4 == 3)
            ann.SetValues("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + name, values);
        else
            software.SetValues(views[i % 4 == 2] + name, values);
    };
    for (int i = 0; i < 1600; ++i) {
        const bool suite = i >= 1200;
        // Four consecutive entries share a vendor. Entries 1200 to 1203 all get Vendor300 and its
        // one Suite folder, and as i % 4 differs among them, each suite is spread over all three
        // places.
        const std::string vendor = "Vendor" + std::to_string(i / 4);
        const std::string folder = suite ? "Program Files/" + vendor + "/Suite"
                                         : "Program Files/" + vendor + "/App" + std::to_string(i);
        fs::create_directories(v / folder);
        std::string windowsFolder = "C:\\" + folder;
        std::replace(windowsFolder.begin(), windowsFolder.end(), '/', '\\');
        entry(i, {Text("DisplayName", vendor + " Product " + std::to_string(i)), Text("Publisher", vendor),
                  Text("InstallLocation", windowsFolder), Text("DisplayIcon", windowsFolder + "\\app.exe,0"),
                  Text("UninstallString", "\"" + windowsFolder + "\\uninstall.exe\""),
                  Dword("EstimatedSize", 1000 + i)});
    }
    std::vector<std::string> products;
    for (int i = 1600; i < 2000; ++i) {
        // The vendor's number is a multiple of three so that it agrees with the component paths
        // below. Product 5 is Vendor15, and its components lie in Vendor15\App60, the folder entry
        // 60 made, since 60 / 4 is 15.
        const std::string vendor = "Vendor" + std::to_string((i - 1600) * 3);
        const std::string code = Code(i);
        products.push_back(code);
        entry(i,
              {Text("DisplayName", vendor + " Product Help " + std::to_string(i)), Text("Publisher", vendor),
               Text("UninstallString", "MsiExec.exe /X" + code), Dword("WindowsInstaller", 1),
               Dword("EstimatedSize", 10), Dword("NoModify", 1), Dword("NoRepair", 1)});
    }
    // 3,000 components with twenty clients each (libhivex writes a key's
    // subkey list anew for every key added, so many more keys would make the
    // hive itself quadratic): some of the products asked for, the rest other
    // products.
    const std::string components =
        "Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\S-1-5-18\\Components\\";
    for (int c = 0; c < 3000; ++c) {
        std::vector<HiveWriter::Value> clients;
        for (int k = 0; k < 20; ++k) {
            // The 60,000 values go round 5,000 product numbers twelve times. Numbers below 400 are
            // indexes into products, so each of those gets twelve files. The twenty clients of one
            // component are consecutive numbers, so they never repeat a product within a key.
            const int product = (c * 20 + k) % 5000;
            const bool asked = product < 400;
            const std::string path =
                asked ? "C:\\Program Files\\Vendor" + std::to_string(product * 3) + "\\App" +
                            std::to_string(product * 12) + "\\file" + std::to_string(c * 20 + k) + ".dll"
                      : "C:\\Windows\\System32\\lib" + std::to_string(c * 20 + k) + ".dll";
            // The other products are numbered from 10400 up, clear of the 1600 to 1999 used for
            // the entries, so their codes match no Uninstall entry.
            clients.push_back(Text(PackMsiGuid(asked ? products[product] : Code(10000 + product)), path));
        }
        // Component keys are 32 hexadecimal digits without braces or dashes. The counter padded
        // with zeros is enough to make each one distinct.
        char packed[40];
        std::snprintf(packed, sizeof packed, "%032X", c);
        software.SetValues(components + packed, clients);
    }
    software.Commit();

    // Lower case and forward slashes, unlike the folder made below, so the two match only when
    // case is ignored. It is set before the commit so that it is written together with the
    // profile's entries.
    ann.SetString("Software\\Valve\\Steam", "SteamPath", "c:/program files (x86)/steam");
    ann.Commit();
    const fs::path steamApps = v / "Program Files (x86)/Steam/steamapps";
    for (int i = 0; i < 300; ++i) {
        const std::string dir = "Game " + std::to_string(i);
        fs::create_directories(steamApps / "common" / dir);
        WriteFile(steamApps / ("appmanifest_" + std::to_string(1000 + i) + ".acf"), Manifest(1000 + i, dir));
    }
    // The backslashes are escaped twice, once for C++ and once for the VDF text: four here are two
    // in the file and one in the path it means.
    WriteFile(steamApps / "libraryfolders.vdf", "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"C:"
                                                "\\\\Program Files (x86)\\\\Steam\"\n\t}\n}\n");
}

// The same layout as the Windows library with 500 games, but libraryfolders.vdf names the real
// absolute path under root, because this tree is discovered as a Linux file system.
void MakeLinuxHome(const fs::path& root) {
    const fs::path steamApps = root / "home/ann/.local/share/Steam/steamapps";
    for (int i = 0; i < 500; ++i) {
        const std::string dir = "Game " + std::to_string(i);
        fs::create_directories(steamApps / "common" / dir);
        WriteFile(steamApps / ("appmanifest_" + std::to_string(1000 + i) + ".acf"), Manifest(1000 + i, dir));
    }
    WriteFile(steamApps / "libraryfolders.vdf", "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" +
                                                    (root / "home/ann/.local/share/Steam").string() +
                                                    "\"\n\t}\n}\n");
}

std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

} // namespace

int main() {
    // The process number keeps two benches running at once out of each other's folders.
    const fs::path base = fs::temp_directory_path() / ("brenhavel-apps-bench-" + std::to_string(::getpid()));
    const fs::path windows = base / "windows";
    const fs::path linux = base / "linux";
    // Our own log and package stand-in go to the bench's folder.
    setenv("XDG_DATA_HOME", (base / "data").c_str(), 1);
    auto start = Clock::now();
    MakeWindowsVolume(windows);
    MakeLinuxHome(linux);
    std::printf("made in %.1f s; SOFTWARE hive %.1f MiB\n",
                std::chrono::duration<double>(Clock::now() - start).count(),
                fs::file_size(windows / "Windows/System32/config/SOFTWARE") / 1048576.0);

    size_t found = 0;
    // One target serves all five rounds below. If the first round is slowed by reading the
    // volume's context, it sorts to the end and is neither the median nor the best.
    const TAnalysisTargetPtr target =
        TAnalysisTarget::Create(windows.string(), TNameComparison::CaseInsensitive,
                                {.VolumeRoot = windows.string(), .FileSystemName = "NTFS"});
    TFigure figure =
        Measure(5, [&] { found = TInstalledAppService::DiscoverForDrive(target, nullptr).size(); });
    std::printf(
        "Windows volume (2,000 entries, 60,000 component values, 300 Steam manifests): %zu applications in "
        "%.1f ms (best %.1f); load %s\n",
        found, figure.Median, figure.Best, LoadAverage().c_str());
    // With the volume's context read each time, as a discovery after a new scan does.
    figure = Measure(5, [&] {
        // Creating the target inside the timed function is the point of this second series:
        // nothing kept by an earlier target can shorten a round.
        const TAnalysisTargetPtr fresh =
            TAnalysisTarget::Create(windows.string(), TNameComparison::CaseInsensitive,
                                    {.VolumeRoot = windows.string(), .FileSystemName = "NTFS"});
        found = TInstalledAppService::DiscoverForDrive(fresh, nullptr).size();
    });
    // Setting the variable to any value, even an empty one, prints the log lines. They are read
    // before the Linux part, while the log still goes to the bench's folder.
    if (std::getenv("BH_BENCH_LOG")) {
        std::ifstream log(base / "data/Tollerbyworks/Brenhavel/Logs/diagnostic.log");
        std::string line;
        while (std::getline(log, line))
            if (line.find("[InstalledApps]") != std::string::npos)
                std::printf("%s\n", line.c_str());
    }
    std::printf("  with the volume's context read: %.1f ms (best %.1f)\n", figure.Median, figure.Best);

    // From here the environment describes the made Linux home. The XDG variables are cleared or
    // replaced because they take precedence over HOME, and the caller's own values would lead out
    // of the test tree.
    setenv("HOME", (linux / "home/ann").c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("XDG_CACHE_HOME");
    setenv("XDG_DATA_HOME", (linux / "home/ann/.local/share").c_str(), 1);
    const TAnalysisTargetPtr home = TAnalysisTarget::Create(
        linux.string(), TNameComparison::Exact, {.VolumeRoot = linux.string(), .FileSystemName = "ext4"});
    figure = Measure(7, [&] { found = TInstalledAppService::DiscoverForDrive(home, nullptr).size(); });
    std::printf("Linux Steam (500 manifests): %zu applications in %.1f ms (best %.1f); load %s\n", found,
                figure.Median, figure.Best, LoadAverage().c_str());
    fs::remove_all(base);
    return 0;
}
