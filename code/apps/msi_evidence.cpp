/*
 * Reads Windows Installer's component records straight from the volume's registry hives and
 * gathers the paths recorded for the wanted products, kept apart by install context.
 * LoadPassiveMsiEvidence goes from contexts to SIDs, components and clients; each client name is a
 * packed product code, which UnpackMsiGuid turns into the braced form before it is looked up.
 * GetMsiProductIcon goes the other way, packing a code to open that product's key directly. Counts
 * and times collect in one TEvidenceRun and are logged at the end of a run, even one that failed
 * or was cancelled.
 */
#include "apps/msi_evidence.h"

#include "apps/installed_app_volume.h"
#include "foundation/diagnostic_log.h"
#include "platform/file_time.h"
#include "platform/text.h"
#include "platform/thread_cpu_time.h"
#include "storage/windows_volume_context.h"

#include <algorithm>
#include <chrono>
#include <fmt/format.h>

namespace bh {

namespace {

// Below this key lies <SID>\Components\<component>, where each value is named by a packed product
// code and holds the path of the component's key file.
const char kUserData[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData";
const char kManaged[] = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\Managed";
// The LocalSystem account, under which per-machine installations are recorded.
const char kMachineSid[] = "S-1-5-18";

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool IsHex(char c) {
    return HexDigitValue(c) >= 0;
}

// The GUID's 32 hex digits in order, or "" when it is not "{8-4-4-4-12}".
std::string GuidDigits(std::string_view guid) {
    if (guid.size() != 38 || guid.front() != '{' || guid.back() != '}')
        return {};
    std::string digits;
    // The braces stand at 0 and 37 and the hyphens at 9, 14, 19 and 24, which leaves exactly 32
    // digits. Their case is kept.
    for (size_t i = 1; i + 1 < guid.size(); ++i) {
        const char c = guid[i];
        if (i == 9 || i == 14 || i == 19 || i == 24) {
            if (c != '-')
                return {};
            continue;
        }
        if (!IsHex(c))
            return {};
        digits.push_back(c);
    }
    return digits;
}

// The packing is its own inverse: groups of 8, 4 and 4 digits reversed, then
// the digits of each of the last 8 bytes swapped.
std::string Shuffle(std::string_view digits) {
    // Needs 32 digits, which both callers ensure. {12345678-1234-1234-1234-123456789012} becomes
    // 87654321 4321 4321 2143 214365870921, written here with blanks between the groups.
    std::string out(digits);
    std::reverse(out.begin(), out.begin() + 8);
    std::reverse(out.begin() + 8, out.begin() + 12);
    std::reverse(out.begin() + 12, out.begin() + 16);
    for (size_t i = 16; i < 32; i += 2)
        std::swap(out[i], out[i + 1]);
    return out;
}

// Component data can also name a registry key, as in "02:\SOFTWARE\...", or a network path; both
// fail on the first character.
bool IsDriveLetterPath(std::string_view path) {
    return path.size() >= 3 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
           path[1] == ':' && (path[2] == '\\' || path[2] == '/');
}

using TClock = std::chrono::steady_clock;

// Intervals are summed in clock ticks and turned into milliseconds for the log.
using TSpan = TClock::duration;

TSpan Since(TClock::time_point start) {
    return TClock::now() - start;
}

// Truncates, which is why spans are added up first: ten intervals of 0.4 ms give 4 ms together but
// 0 if converted one by one.
int64_t Ms(TSpan span) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(span).count();
}

// The call counts include the closing step of each enumeration, so they run higher than Components
// and Clients, which count what belongs to the context.
struct TContextCounters {
    uint32_t Context = 0;
    const char* Name = "";
    int64_t ComponentCalls = 0, Components = 0;
    TSpan ComponentTime{};
    int64_t ClientCalls = 0, Clients = 0;
    TSpan ClientTime{};
};

// The order of the contexts is the order in which they are read and logged. Path, filter and
// processing times are kept for the run as a whole.
struct TEvidenceRun {
    TContextCounters Contexts[3] = {{MSIINSTALLCONTEXT_USERMANAGED, "user-managed"},
                                    {MSIINSTALLCONTEXT_USERUNMANAGED, "user-unmanaged"},
                                    {MSIINSTALLCONTEXT_MACHINE, "machine"}};
    int64_t MatchedLocations = 0, PathCalls = 0;
    TSpan PathTime{}, FilterTime{}, ProcessingTime{};
};

void WriteEvidenceLines(const TEvidenceRun& run, uint32_t startTick, std::optional<int64_t> cpuStart,
                        size_t productCount, bool complete) {
    // The unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
    // gives 32 ms.
    const int64_t elapsed = static_cast<uint32_t>(GetTickCount() - startTick);
    const std::optional<int64_t> cpuEnd = ReadThreadCpuTimeMs();
    // -1 in the log means that one of the two CPU readings was unavailable.
    const int64_t cpu = cpuStart && cpuEnd ? *cpuEnd - *cpuStart : -1;
    int64_t components = 0, clients = 0, componentCalls = 0, componentMs = 0, clientCalls = 0, clientMs = 0;
    for (const TContextCounters& c : run.Contexts) {
        components += c.Components;
        clients += c.Clients;
        componentCalls += c.ComponentCalls;
        componentMs += Ms(c.ComponentTime);
        clientCalls += c.ClientCalls;
        clientMs += Ms(c.ClientTime);
    }
    const int64_t pathMs = Ms(run.PathTime), filterMs = Ms(run.FilterTime),
                  processingMs = Ms(run.ProcessingTime);
    // The parts are truncated and come from a different clock than the elapsed time, so their sum
    // can exceed it; the remainder is held at 0.
    const int64_t other =
        std::max<int64_t>(0, elapsed - componentMs - clientMs - pathMs - filterMs - processingMs);
    LogDiagnostic(
        "InstalledApps",
        fmt::format("Passive MSI component evidence completed in {} ms (thread CPU={} ms); components={}; "
                    "clients={}; matched locations={}; products={}; complete={}.",
                    elapsed, cpu, components, clients, run.MatchedLocations, productCount,
                    complete ? "True" : "False"));
    LogDiagnostic(
        "InstalledApps",
        fmt::format("Passive MSI timing: component calls={}, ms={}; client calls={}, ms={}; path calls={}, "
                    "ms={}; product filter ms={}; path processing ms={}; other ms={}.",
                    componentCalls, componentMs, clientCalls, clientMs, run.PathCalls, pathMs, filterMs,
                    processingMs, other));
    for (const TContextCounters& c : run.Contexts)
        LogDiagnostic(
            "InstalledApps",
            fmt::format("Passive MSI context {}: components={}, component calls={}, component ms={}; "
                        "clients={}, client calls={}, client ms={}.",
                        c.Name, c.Components, c.ComponentCalls, Ms(c.ComponentTime), c.Clients, c.ClientCalls,
                        Ms(c.ClientTime)));
}

// The packed product codes a profile's SID has under Managed.
std::set<std::string, TMsiCodeLess> ReadManagedProducts(const TWindowsVolumeContext& windows,
                                                        const std::string& sid) {
    // Stays empty when the key is missing or can't be read, and the SID's products then all count
    // as unmanaged.
    std::set<std::string, TMsiCodeLess> products;
    TWindowsHiveKey key;
    std::vector<std::string> names;
    if (windows.OpenLocalMachineKey(std::string(kManaged) + "\\" + sid + "\\Installer\\Products",
                                    TRegistryView::Native, key) == ERROR_SUCCESS &&
        key.EnumSubKeyNames(names) == ERROR_SUCCESS)
        products.insert(names.begin(), names.end());
    return products;
}

} // namespace

int32_t ReadIntegerDefault(const TWindowsHiveKey& key, std::string_view name, int32_t defaultValue) {
    uint32_t value = 0;
    if (!key.IsOpen() || key.GetDword(name, value) != ERROR_SUCCESS)
        return defaultValue;
    // The DWORD's bits are taken as signed, so 0xFFFFFFFF reads as -1.
    return static_cast<int32_t>(value);
}

std::string NormalizeUninstallCommand(std::string_view value) {
    std::string command = Trim(value);
    const std::string lower = LowerCaseAscii(command);
    const size_t program = lower.find("msiexec");
    if (program == std::string::npos)
        return command;
    // Lowering ASCII letters keeps the length, so positions in lower are valid in command.
    // Starting behind "msiexec" also guarantees a character before i.
    for (size_t i = program + 7; i + 1 < lower.size(); ++i) {
        if ((lower[i] != '/' && lower[i] != '-') || lower[i + 1] != 'i' || !IsBlank(lower[i - 1]))
            continue;
        // The switch must end here, so "/install" is left alone.
        const bool ends = i + 2 == lower.size() || IsBlank(lower[i + 2]) || lower[i + 2] == '{';
        if (!ends)
            continue;
        command[i + 1] = 'X';
        break;
    }
    return command;
}

std::string MsiEvidenceKey(std::string_view productCode, uint32_t context) {
    // The separator can't occur in a GUID, so code and context can't run together. The code goes
    // in as given; the evidence loader passes the upper-case form from UnpackMsiGuid.
    return std::string(productCode) + '\x01' + std::to_string(context);
}

std::string PackMsiGuid(std::string_view guid) {
    const std::string digits = GuidDigits(guid);
    return digits.empty() ? std::string() : UpperCaseAscii(Shuffle(digits));
}

std::string UnpackMsiGuid(std::string_view packed) {
    // These tests must come before Shuffle, which indexes up to 31. A value name of another form
    // yields "", which the evidence loader skips.
    if (packed.size() != 32 || !std::all_of(packed.begin(), packed.end(), IsHex))
        return {};
    const std::string d = UpperCaseAscii(Shuffle(packed));
    return "{" + d.substr(0, 8) + "-" + d.substr(8, 4) + "-" + d.substr(12, 4) + "-" + d.substr(16, 4) + "-" +
           d.substr(20) + "}";
}

bool TMsiCodeLess::operator()(const std::string& a, const std::string& b) const {
    return CompareNames(a, b, TNameComparison::AsciiCaseInsensitive) < 0;
}

// False stands for a Linux volume, a failed read or a cancellation alike. locations is neither
// cleared at the start nor rolled back, so after False it may hold part of the evidence.
bool LoadPassiveMsiEvidence(const TInstalledAppVolume& volume, const TMsiProductCodes& productCodes,
                            TMsiEvidence& locations, const TInstalledAppCancellationCheck& isCancelled) {
    const TWindowsVolumeContext* windows = volume.GetWindows();
    if (!windows)
        return false;
    auto cancelled = [&] { return isCancelled && isCancelled(); };
    const std::optional<int64_t> cpuStart = ReadThreadCpuTimeMs();
    const uint32_t startTick = GetTickCount();
    TEvidenceRun run;
    bool failed = false;

    for (TContextCounters& counters : run.Contexts) {
        std::vector<std::string> sids;
        if (counters.Context == MSIINSTALLCONTEXT_MACHINE) {
            sids.push_back(kMachineSid);
        } else {
            // Both user contexts walk the same SIDs, so a profile's components are read twice,
            // once keeping the managed products and once the others.
            for (const TWindowsProfile& profile : windows->GetProfiles())
                if (!profile.Sid.empty())
                    sids.push_back(profile.Sid);
        }
        for (const std::string& sid : sids) {
            if (cancelled() || failed)
                break;
            // The machine context needs no set, as neither of the two filters below applies to it.
            const auto managed = counters.Context == MSIINSTALLCONTEXT_MACHINE
                                     ? std::set<std::string, TMsiCodeLess>()
                                     : ReadManagedProducts(*windows, sid);
            auto start = TClock::now();
            TWindowsHiveKey componentsKey;
            std::vector<TWindowsHiveSubKey> components;
            DWORD e = windows->OpenLocalMachineKey(std::string(kUserData) + "\\" + sid + "\\Components",
                                                   TRegistryView::Native, componentsKey);
            if (e == ERROR_SUCCESS)
                e = componentsKey.EnumSubKeys(components);
            counters.ComponentTime += Since(start);
            // A missing Components key is normal for a profile without installations of its own
            // and leaves the list empty. Another error ends the run, because the evidence could no
            // longer be called complete.
            if (e != ERROR_SUCCESS && e != ERROR_FILE_NOT_FOUND) {
                failed = true;
                break;
            }
            std::vector<TRegValue> clients;
            for (const TWindowsHiveSubKey& component : components) {
                if (cancelled())
                    break;
                start = TClock::now();
                ++counters.ComponentCalls;
                if (component.Key.EnumValues(clients) != ERROR_SUCCESS) {
                    counters.ComponentTime += Since(start);
                    // The break leaves just this loop; the flag then stops the SID loop and the
                    // context loop.
                    failed = true;
                    break;
                }
                counters.ComponentTime += Since(start);
                bool counted = false;
                for (const TRegValue& client : clients) {
                    if (cancelled())
                        break;
                    // A client belongs to this context by where its product is managed.
                    const bool isManaged = managed.count(client.Name) > 0;
                    if (counters.Context == MSIINSTALLCONTEXT_USERMANAGED && !isManaged)
                        continue;
                    if (counters.Context == MSIINSTALLCONTEXT_USERUNMANAGED && isManaged)
                        continue;
                    // Counted at the first client that passes the context filter, so a component
                    // whose clients all belong elsewhere is left out.
                    if (!counted) {
                        ++counters.Components;
                        counted = true;
                    }
                    ++counters.ClientCalls;
                    ++counters.Clients;
                    start = TClock::now();
                    // The product is checked before the path is decoded, so an unwanted client
                    // costs one lookup.
                    const std::string product = UnpackMsiGuid(client.Name);
                    const bool wanted = !product.empty() && productCodes.count(product) > 0;
                    run.FilterTime += Since(start);
                    if (!wanted)
                        continue;
                    start = TClock::now();
                    ++run.PathCalls;
                    std::string path;
                    const bool local =
                        RegValueString(client, path) == ERROR_SUCCESS && IsDriveLetterPath(path);
                    run.PathTime += Since(start);
                    if (!local)
                        continue;
                    start = TClock::now();
                    // Slashes are unified first, so that a path kept as Windows text below has one
                    // form.
                    std::replace(path.begin(), path.end(), '/', '\\');
                    const std::string treePath = volume.ToTreePath(path);
                    // A path on a drive letter outside this volume has no tree path and is kept as
                    // Windows text, so D:\App\a.dll still counts as a location. Readers of the
                    // list must expect both forms.
                    locations[MsiEvidenceKey(product, counters.Context)].push_back(
                        {treePath.empty() ? path : treePath});
                    ++run.MatchedLocations;
                    run.ProcessingTime += Since(start);
                }
                // The call that ends the component's clients.
                ++counters.ClientCalls;
            }
            // The call that ends the context's components.
            ++counters.ComponentCalls;
        }
        if (failed)
            break;
    }
    // The check is asked once more, so a cancellation that arrives after the last client also
    // makes the run incomplete.
    const bool complete = !failed && !cancelled();
    WriteEvidenceLines(run, startTick, cpuStart, productCodes.size(), complete);
    return complete;
}

std::string GetMsiProductIcon(const TInstalledAppVolume& volume, std::string_view productCode) {
    const TWindowsVolumeContext* windows = volume.GetWindows();
    const std::string packed = PackMsiGuid(productCode);
    if (!windows || packed.empty())
        return {};
    TWindowsHiveKey key;
    std::string icon;
    // Products are listed here by packed code, so the key opens directly without a search. This is
    // the machine-wide list.
    if (windows->OpenLocalMachineKey("SOFTWARE\\Classes\\Installer\\Products\\" + packed,
                                     TRegistryView::Native, key) != ERROR_SUCCESS ||
        key.GetString("ProductIcon", icon) != ERROR_SUCCESS)
        return {};
    // No profile is given, so variables expand from the system environment. A path outside the
    // volume becomes empty and fails the file test, giving "".
    const std::string path = volume.ToTreePath(volume.ExpandEnvironmentValue(icon));
    return volume.IsExistingFile(path) ? path : std::string();
}

} // namespace bh
