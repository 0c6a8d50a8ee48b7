/*
 * Emulates the Windows disk cleanup handlers from a JSON description in the local application-data
 * folder. Queries for folders, variables, strings and handlers load that description anew on each
 * call, so a saved change shows in the next one, while a handler already created keeps the class
 * entry it was given. What changes while handlers run lives in one journal for the process,
 * guarded by a mutex: the calls made, the completion commands and the bytes purged for each class.
 * Two handlers of the same class therefore see each other's purges. Scans and purges advance in
 * timed steps, and a callback can stop them between steps.
 */
#include "platform/volume_caches.h"

#include "platform/file_system.h"
#include "platform/file_time.h"
#include "platform/known_folders.h"
#include "platform/mount_table.h"
#include "platform/small_file.h"
#include "platform/text.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

namespace bh {

namespace {

// 4 MiB, the size limit given to ReadSmallFile when the description is loaded.
constexpr int64_t kMaxEmulationSize = int64_t{4} << 20;

// A missing member and one of another type both read as "", so a wrong value in the description
// does not throw.
std::string TextOf(const nlohmann::json& object, const char* name) {
    auto it = object.find(name);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A number, or a text "0x..." of hexadecimal digits (how codes are written by hand).
uint64_t NumberOf(const nlohmann::json& object, const char* name, uint64_t fallback) {
    auto it = object.find(name);
    if (it == object.end())
        return fallback;
    // Must come before the signed test, which is true for unsigned numbers too; values above the
    // int64_t range would be changed by passing through it.
    if (it->is_number_unsigned())
        return it->get<uint64_t>();
    // Negative numbers keep their bit pattern, so a result code may be written as a signed
    // decimal: -2147467260 ends up as 0x80004004 once Number32Of has cut it to 32 bits.
    if (it->is_number_integer())
        return static_cast<uint64_t>(it->get<int64_t>());
    if (it->is_string()) {
        const std::string text = it->get<std::string>();
        // From 1 to 16 digits after the "0x": 16 digits fill 64 bits exactly, so the shift below
        // never loses a digit.
        if (text.size() < 3 || text.size() > 18 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X'))
            return fallback;
        uint64_t value = 0;
        for (size_t i = 2; i < text.size(); ++i) {
            const int digit = HexDigitValue(text[i]);
            if (digit < 0)
                return fallback;
            // "0x1F" goes from 0 to 1 to 1 * 16 + 15 = 31.
            value = value << 4 | static_cast<uint64_t>(digit);
        }
        return value;
    }
    return fallback;
}

uint32_t Number32Of(const nlohmann::json& object, const char* name, uint32_t fallback) {
    // Only the low 32 bits remain: 0x100000005 becomes 5 and is not refused.
    return static_cast<uint32_t>(NumberOf(object, name, fallback));
}

HRESULT ResultOf(const nlohmann::json& object, const char* name) {
    // An absent or unusable code reads as 0, which is S_OK.
    return static_cast<HRESULT>(Number32Of(object, name, 0));
}

std::vector<TVolumeCacheText> TextsOf(const nlohmann::json& object, const char* name) {
    std::vector<TVolumeCacheText> texts;
    auto it = object.find(name);
    if (it == object.end() || !it->is_object())
        return texts;
    // The JSON library keeps object members sorted by name, so the texts come in that order and
    // not in the order of the file. Members that are not strings are dropped.
    for (auto item = it->begin(); item != it->end(); ++item)
        if (item->is_string())
            texts.emplace_back(item.key(), item->get<std::string>());
    return texts;
}

nlohmann::json TextsToJson(const std::vector<TVolumeCacheText>& texts) {
    // Starting from an object makes an empty list save as {} and not as null. Of two texts with
    // the same name the later one is kept.
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [name, text] : texts)
        object[name] = text;
    return object;
}

const std::string* FindText(const std::vector<TVolumeCacheText>& texts, std::string_view name,
                            bool ignoreCase) {
    // The first match wins. The pointer returned leads into `texts` and is good only while that
    // vector lives unchanged.
    for (const auto& [key, text] : texts)
        if (ignoreCase ? SameTextAscii(key, name) : key == name)
            return &text;
    return nullptr;
}

std::string WithTrailingSlash(std::string path) {
    // An empty path means "none" to the callers and must stay empty; a slash added here would turn
    // it into the root folder.
    if (path.empty())
        return path;
    path = NormalizePath(path);
    if (path.back() != '/')
        path.push_back('/');
    return path;
}

std::string DriveRootOf(const TVolumeCacheInstallation& installation) {
    // Without a Windows folder there is no drive either, even if the description names a
    // DriveRoot. Otherwise a named DriveRoot goes before the mount point found for the folder.
    if (installation.WindowsDirectory.empty())
        return {};
    if (!installation.DriveRoot.empty())
        return WithTrailingSlash(installation.DriveRoot);
    return WithTrailingSlash(GetMountPointOfPath(installation.WindowsDirectory));
}

TVolumeCacheInstallation LoadOrEmpty() {
    TVolumeCacheInstallation installation;
    // A description that cannot be read or parsed looks like an absent one here, because the
    // queries built on this have no way to return an error. Callers who need the error use
    // LoadVolumeCacheInstallation.
    if (LoadVolumeCacheInstallation(installation) != ERROR_SUCCESS)
        installation = {};
    return installation;
}

std::string EnvironmentValue(const TVolumeCacheInstallation& installation, std::string_view name) {
    if (installation.WindowsDirectory.empty())
        return {};
    // The described variables go first and so can override the names derived below. One described
    // with an empty text is found too and gives "" without reaching them.
    if (const std::string* value = FindText(installation.Environment, name, true))
        return *value;
    if (SameTextAscii(name, "SystemRoot") || SameTextAscii(name, "windir"))
        return NormalizePath(installation.WindowsDirectory);
    if (SameTextAscii(name, "SystemDrive")) {
        std::string drive = DriveRootOf(installation);
        // A drive is named without its slash: "/mnt/win/" gives "/mnt/win". A drive mounted at "/"
        // keeps it, since nothing would be left.
        if (drive.size() > 1)
            drive.pop_back();
        return drive;
    }
    return {};
}

// What this process's handlers were asked and what their purges removed.
struct TEmulationJournal {
    // Guards the three members below; handlers may run on several threads.
    std::mutex Lock;
    std::vector<TVolumeCacheCall> Calls;
    std::vector<TVolumeCacheCompletionCommand> Commands;
    // Running totals that CurrentAmount subtracts from the described size.
    std::map<std::string, uint64_t> Purged; // by class identifier
};

// Never destroyed: a purge left to the process's end may still write to it
// while the statics go.
TEmulationJournal& Journal() {
    static TEmulationJournal& journal = *new TEmulationJournal;
    return journal;
}

// `value` depends on the call: the incoming flags for the two initialize calls, the bytes asked
// for in Purge, 0 for the others. The lock is released on return, so a handler does not hold it
// while it pauses.
void RecordCall(const std::string& classId, const char* call, uint64_t value) {
    TEmulationJournal& journal = Journal();
    std::lock_guard lock(journal.Lock);
    journal.Calls.push_back({classId, call, value, GetTickCount64()});
}

void Pause(uint32_t ms) {
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void HoldWhileExists(const std::string& path) {
    // Whoever creates the file keeps the scan waiting until the file is gone; there is no time
    // limit. An empty path does not wait.
    while (!path.empty() && FileExists(path))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

// A handler played from one class entry. No method changes the entry, so what a purge removes goes
// to the journal and outlives the handler.
class TEmulatedVolumeCache final : public IEmptyVolumeCache {
public:
    explicit TEmulatedVolumeCache(TVolumeCacheClass description) : fClass(std::move(description)) {}

    bool OffersInitializeEx() const override { return fClass.OffersInitializeEx; }

    HRESULT Initialize(const TRegistryKey&, const std::string&, TVolumeCacheTexts& texts,
                       uint32_t& flags) override {
        // Recorded before Initialized overwrites `flags`, so the journal holds what the caller
        // passed in.
        RecordCall(fClass.ClassId, "Initialize", flags);
        return Initialized(texts, flags);
    }

    HRESULT InitializeEx(const TRegistryKey&, const std::string&, const std::string&,
                         TVolumeCacheTexts& texts, uint32_t& flags) override {
        // A refused call returns before it is recorded and leaves no trace in the journal.
        if (!fClass.OffersInitializeEx)
            return E_NOINTERFACE;
        RecordCall(fClass.ClassId, "InitializeEx", flags);
        return Initialized(texts, flags);
    }

    HRESULT GetSpaceUsed(uint64_t& spaceUsed, IEmptyVolumeCacheCallBack* callback) override {
        RecordCall(fClass.ClassId, "GetSpaceUsed", 0);
        // The call is already in the journal here, so a scan being held can be recognised there.
        HoldWhileExists(fClass.ScanHoldFile);
        // Set before the steps so that an aborted or failing scan leaves 0 with the caller.
        spaceUsed = 0;
        // Read after the hold, so purges made while the scan waited are taken into account.
        const uint64_t amount = CurrentAmount();
        // A count of 0 is treated as 1, which gives at least one progress report.
        const uint32_t steps = std::max<uint32_t>(fClass.ScanSteps, 1);
        for (uint32_t step = 1; step <= steps; ++step) {
            Pause(fClass.ScanStepMs);
            // Progress is cumulative: 100 bytes in 3 steps are reported as 33, 66 and 100. An
            // unknown amount reports 0 throughout, and the marker itself is returned only at the
            // end.
            const uint64_t found = amount == kVolumeCacheUnknownAmount ? 0 : Share(amount, step, steps);
            if (callback && callback->ScanProgress(found, 0, fClass.ScanStatus) == E_ABORT)
                return E_ABORT;
        }
        // A failing result is applied after the steps, so the callback has seen the full progress
        // by then.
        if (Failed(fClass.SpaceUsedResult))
            return fClass.SpaceUsedResult;
        spaceUsed = amount;
        return fClass.SpaceUsedResult;
    }

    HRESULT Purge(uint64_t spaceToFree, IEmptyVolumeCacheCallBack* callback) override {
        RecordCall(fClass.ClassId, "Purge", spaceToFree);
        const uint64_t available = CurrentAmount();
        // No more is freed than is left: asked for 500 with 200 remaining, the total is 200. With
        // an unknown amount nothing is counted as freed.
        const uint64_t total = available == kVolumeCacheUnknownAmount ? 0 : std::min(spaceToFree, available);
        const uint32_t steps = std::max<uint32_t>(fClass.PurgeSteps, 1);
        uint64_t freed = 0;
        for (uint32_t step = 1; step <= steps; ++step) {
            Pause(fClass.PurgeStepMs);
            const uint64_t now = Share(total, step, steps);
            // `now` is the sum so far, so only the difference is added: 100 bytes in 3 steps add
            // 33, 33 and 34. This happens before the callback, so an abort keeps the bytes of the
            // steps already done.
            AddPurged(now - freed);
            freed = now;
            if (callback && callback->PurgeProgress(freed, total, 0, fClass.PurgeStatus) == E_ABORT)
                return E_ABORT;
        }
        // The configured result does not undo anything; even a failing one leaves the purged bytes
        // counted.
        return fClass.PurgeResult;
    }

    HRESULT ShowProperties(uintptr_t) override {
        RecordCall(fClass.ClassId, "ShowProperties", 0);
        return fClass.ShowPropertiesResult;
    }

    HRESULT Deactivate(uint32_t& flags) override {
        RecordCall(fClass.ClassId, "Deactivate", 0);
        flags = fClass.DeactivateFlags;
        return S_OK;
    }

private:
    HRESULT Initialized(TVolumeCacheTexts& texts, uint32_t& flags) const {
        // The texts and flags are filled in even when the configured result is a failure.
        texts = {fClass.DisplayName, fClass.Description, fClass.ButtonText};
        flags = fClass.Flags;
        return fClass.InitializeResult;
    }

    static uint64_t Share(uint64_t total, uint32_t step, uint32_t steps) {
        // The product needs 128 bits, because a large total times the step may exceed 64. Dividing
        // last makes the final step, where step equals steps, give exactly the total with no
        // rounding loss.
        return static_cast<uint64_t>(static_cast<unsigned __int128>(total) * step / steps);
    }

    uint64_t CurrentAmount() const {
        if (fClass.SpaceUsed == kVolumeCacheUnknownAmount)
            return kVolumeCacheUnknownAmount;
        TEmulationJournal& journal = Journal();
        std::lock_guard lock(journal.Lock);
        auto it = journal.Purged.find(fClass.ClassId);
        const uint64_t purged = it == journal.Purged.end() ? 0 : it->second;
        // Two purges running at once can each count the same bytes, for instance 200 purged of
        // 100; the test gives 0 where the unsigned subtraction would wrap to a huge number.
        return fClass.SpaceUsed > purged ? fClass.SpaceUsed - purged : 0;
    }

    void AddPurged(uint64_t bytes) const {
        TEmulationJournal& journal = Journal();
        std::lock_guard lock(journal.Lock);
        // The first purge of a class creates its total at 0.
        journal.Purged[fClass.ClassId] += bytes;
    }

    TVolumeCacheClass fClass;
};

} // namespace

std::string GetVolumeCacheEmulationPath() {
    return JoinPath(GetLocalAppDataFolder(), "Tollerbyworks/volume-caches.json");
}

// False only when the text is not a JSON object. Single values of the wrong type fall back to
// defaults, and class entries without a valid identifier are left out.
bool ParseVolumeCacheInstallation(std::string_view text, TVolumeCacheInstallation& installation) {
    installation = {};
    // With exceptions turned off a syntax error yields a discarded value, which is not an object
    // and so fails the next test.
    const nlohmann::json root = nlohmann::json::parse(text, nullptr, false);
    if (!root.is_object())
        return false;
    installation.WindowsDirectory = TextOf(root, "WindowsDirectory");
    installation.DriveRoot = TextOf(root, "DriveRoot");
    installation.Environment = TextsOf(root, "Environment");
    installation.IndirectStrings = TextsOf(root, "IndirectStrings");
    auto classes = root.find("Classes");
    if (classes == root.end() || !classes->is_array())
        return true;
    for (const auto& item : *classes) {
        if (!item.is_object())
            continue;
        TVolumeCacheClass entry;
        // Stores the identifier in upper case, which lets CreateEmptyVolumeCache and the purge
        // totals compare it by plain equality.
        if (ClassIdFromString(TextOf(item, "ClassId"), entry.ClassId) != S_OK)
            continue;
        // The structure's own default stays when the member is absent or not a boolean.
        if (auto ex = item.find("OffersInitializeEx"); ex != item.end() && ex->is_boolean())
            entry.OffersInitializeEx = ex->get<bool>();
        entry.DisplayName = TextOf(item, "DisplayName");
        entry.Description = TextOf(item, "Description");
        entry.ButtonText = TextOf(item, "ButtonText");
        entry.Flags = Number32Of(item, "Flags", 0);
        entry.InitializeResult = ResultOf(item, "InitializeResult");
        entry.SpaceUsed = NumberOf(item, "SpaceUsed", 0);
        entry.SpaceUsedResult = ResultOf(item, "SpaceUsedResult");
        entry.ScanSteps = Number32Of(item, "ScanSteps", 1);
        entry.ScanStepMs = Number32Of(item, "ScanStepMs", 0);
        entry.ScanStatus = TextOf(item, "ScanStatus");
        entry.ScanHoldFile = TextOf(item, "ScanHoldFile");
        entry.PurgeSteps = Number32Of(item, "PurgeSteps", 1);
        entry.PurgeStepMs = Number32Of(item, "PurgeStepMs", 0);
        entry.PurgeStatus = TextOf(item, "PurgeStatus");
        entry.PurgeResult = ResultOf(item, "PurgeResult");
        entry.ShowPropertiesResult = ResultOf(item, "ShowPropertiesResult");
        entry.DeactivateFlags = Number32Of(item, "DeactivateFlags", 0);
        installation.Classes.push_back(std::move(entry));
    }
    return true;
}

DWORD LoadVolumeCacheInstallation(TVolumeCacheInstallation& installation) {
    installation = {};
    std::string bytes;
    DWORD e = ReadSmallFile(GetVolumeCacheEmulationPath(), kMaxEmulationSize, bytes);
    // No file means nothing is emulated, which is a success with an empty installation; other read
    // errors and an unparsable text are reported.
    if (IsNotFoundError(e))
        return ERROR_SUCCESS;
    if (e)
        return e;
    return ParseVolumeCacheInstallation(bytes, installation) ? ERROR_SUCCESS : ERROR_BADDB;
}

DWORD SaveVolumeCacheInstallation(const TVolumeCacheInstallation& installation) {
    nlohmann::json classes = nlohmann::json::array();
    // Result codes are written as unsigned numbers, E_ABORT as 2147500036 for example, and
    // NumberOf reads them back to the same bits.
    for (const TVolumeCacheClass& entry : installation.Classes)
        classes.push_back({{"ClassId", entry.ClassId},
                           {"OffersInitializeEx", entry.OffersInitializeEx},
                           {"DisplayName", entry.DisplayName},
                           {"Description", entry.Description},
                           {"ButtonText", entry.ButtonText},
                           {"Flags", entry.Flags},
                           {"InitializeResult", static_cast<uint32_t>(entry.InitializeResult)},
                           {"SpaceUsed", entry.SpaceUsed},
                           {"SpaceUsedResult", static_cast<uint32_t>(entry.SpaceUsedResult)},
                           {"ScanSteps", entry.ScanSteps},
                           {"ScanStepMs", entry.ScanStepMs},
                           {"ScanStatus", entry.ScanStatus},
                           {"ScanHoldFile", entry.ScanHoldFile},
                           {"PurgeSteps", entry.PurgeSteps},
                           {"PurgeStepMs", entry.PurgeStepMs},
                           {"PurgeStatus", entry.PurgeStatus},
                           {"PurgeResult", static_cast<uint32_t>(entry.PurgeResult)},
                           {"ShowPropertiesResult", static_cast<uint32_t>(entry.ShowPropertiesResult)},
                           {"DeactivateFlags", entry.DeactivateFlags}});
    const nlohmann::json root = {{"WindowsDirectory", installation.WindowsDirectory},
                                 {"DriveRoot", installation.DriveRoot},
                                 {"Environment", TextsToJson(installation.Environment)},
                                 {"IndirectStrings", TextsToJson(installation.IndirectStrings)},
                                 {"Classes", std::move(classes)}};
    const std::string path = GetVolumeCacheEmulationPath();
    // The folder may not exist before the first save, and the file cannot be written without it.
    if (!ForceDirectories(ExtractFileDir(path)))
        return ERROR_PATH_NOT_FOUND;
    // With `replace`, bytes that are not valid UTF-8 become replacement characters; the default
    // handler would throw. Such texts therefore do not come back byte for byte.
    return WriteFileBytesAtomic(path, root.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::string GetWindowsDirectory() {
    const TVolumeCacheInstallation installation = LoadOrEmpty();
    return installation.WindowsDirectory.empty() ? std::string()
                                                 : NormalizePath(installation.WindowsDirectory);
}

std::string GetWindowsDriveRoot() {
    return DriveRootOf(LoadOrEmpty());
}

std::string GetWindowsEnvironmentVariable(std::string_view name) {
    return EnvironmentValue(LoadOrEmpty(), name);
}

std::string ExpandWindowsEnvironmentStrings(std::string_view text) {
    // Loaded once for the whole text, so all its names are resolved from the same description.
    const TVolumeCacheInstallation installation = LoadOrEmpty();
    std::string result;
    size_t i = 0;
    while (i < text.size()) {
        const size_t open = text.find('%', i);
        const size_t close = open == std::string_view::npos ? open : text.find('%', open + 1);
        if (close == std::string_view::npos) {
            result.append(text.substr(i));
            break;
        }
        result.append(text.substr(i, open - i));
        const std::string_view name = text.substr(open + 1, close - open - 1);
        // "%%" has an empty name and counts as unknown, so both signs stay in the result.
        const std::string value = name.empty() ? std::string() : EnvironmentValue(installation, name);
        if (!value.empty()) {
            result.append(value);
            i = close + 1;
        } else {
            // Unknown: kept as written; its closing "%" may open the next name.
            result.append(text.substr(open, close - open));
            // In "100%foo%windir%" the unknown "%foo" is copied and the search resumes at the
            // second "%", which then opens "%windir%".
            i = close;
        }
    }
    return result;
}

bool LoadIndirectString(const std::string& source, std::string& text) {
    const TVolumeCacheInstallation installation = LoadOrEmpty();
    // The source must match in full, apart from ASCII case. When it is not found, `text` is left
    // untouched.
    const std::string* resolved = FindText(installation.IndirectStrings, source, true);
    if (!resolved)
        return false;
    text = *resolved;
    return true;
}

HRESULT ClassIdFromString(std::string_view text, std::string& classId) {
    classId.clear();
    // {8-4-4-4-12}
    if (text.size() != 38 || text.front() != '{' || text.back() != '}')
        return CO_E_CLASSSTRING;
    // Checks positions 1 to 36 between the braces: 8 digits fill 1 to 8, so the first dash is at
    // 9, and the groups of 4 put the others at 14, 19 and 24. On failure `classId` stays empty.
    for (size_t i = 1; i < 37; ++i) {
        const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
        if (dash ? text[i] != '-' : HexDigitValue(text[i]) < 0)
            return CO_E_CLASSSTRING;
    }
    classId = UpperCaseAscii(text);
    return S_OK;
}

HRESULT CreateEmptyVolumeCache(const std::string& classId, IEmptyVolumeCachePtr& handler) {
    // Cleared first, so a failed call does not leave the caller with an earlier handler.
    handler.reset();
    std::string wanted;
    if (ClassIdFromString(classId, wanted) != S_OK)
        return REGDB_E_CLASSNOTREG;
    TVolumeCacheInstallation installation = LoadOrEmpty();
    for (TVolumeCacheClass& entry : installation.Classes)
        if (entry.ClassId == wanted) {
            // The entry can be moved out because `installation` is a copy made for this call. If
            // two classes share an identifier, the first one is used.
            handler = std::make_unique<TEmulatedVolumeCache>(std::move(entry));
            return S_OK;
        }
    return REGDB_E_CLASSNOTREG;
}

std::vector<TVolumeCacheCall> GetVolumeCacheCalls() {
    TEmulationJournal& journal = Journal();
    std::lock_guard lock(journal.Lock);
    // The list is copied while the lock is held, so the caller can go through it while handlers go
    // on recording.
    return journal.Calls;
}

void RecordCompletionCommand(const TVolumeCacheCompletionCommand& command) {
    TEmulationJournal& journal = Journal();
    std::lock_guard lock(journal.Lock);
    // The command is only noted in the journal; nothing is run here.
    journal.Commands.push_back(command);
}

std::vector<TVolumeCacheCompletionCommand> GetRecordedCompletionCommands() {
    TEmulationJournal& journal = Journal();
    std::lock_guard lock(journal.Lock);
    return journal.Commands;
}

void ResetVolumeCacheEmulation() {
    TEmulationJournal& journal = Journal();
    std::lock_guard lock(journal.Lock);
    journal.Calls.clear();
    journal.Commands.clear();
    // Gives the classes their full described size again, for existing handlers too, since they
    // read the totals at each scan or purge. A purge still running will add its remaining steps to
    // the fresh totals.
    journal.Purged.clear();
}

} // namespace bh
