/*
 * Finds the classic Windows programs registered under the Uninstall keys of the machine and its
 * profiles. Run collects candidates from the registry views, gathers the folders of those with a
 * location by family, and uses Windows Installer evidence to place family members that have none.
 * It then waits for the claims, groups the candidates by folder and lets Decide turn each group
 * into one app. The claims are shared with the caller: claimed folders are left out, and each
 * accepted app claims its own. The steps depend on this order, as each reads what the earlier ones
 * stored.
 */
#include "apps/classic_apps.h"

#include "apps/classic_location.h"
#include "apps/installed_app_builder.h"
#include "apps/installed_app_paths.h"
#include "apps/installed_app_volume.h"
#include "apps/known_app_data.h"
#include "apps/msi_evidence.h"
#include "foundation/diagnostic_log.h"
#include "platform/sync_event.h"
#include "platform/text.h"
#include "storage/analysis_paths.h"
#include "storage/windows_volume_context.h"

#include <algorithm>
#include <fmt/format.h>
#include <map>
#include <set>

namespace bh {

namespace {

const char kUninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const char kManageCommand[] = "ms-settings:appsfeatures";

struct TUninstallView {
    bool LocalMachine;
    TRegistryView View;
    const char* Label;
    uint32_t Flag;
};

// The order here is the order of fCandidates, and the later sorts are stable, so on a full tie
// machine entries come before user entries and native ones before 32-bit ones.
const TUninstallView kViews[] = {
    {true, TRegistryView::Native, "HKLM64", 0x100},
    {true, TRegistryView::Wow32, "HKLM32", 0x200},
    {false, TRegistryView::Native, "HKCU64", 0x100},
    {false, TRegistryView::Wow32, "HKCU32", 0x200},
};

struct TCandidate {
    TInstalledAppInfo App;
    // The profile whose HKCU registered it; null for HKLM.
    const TWindowsProfile* Profile = nullptr;
    // Empty when the name or publisher gives no key; such a candidate neither lends its folder to
    // a family nor gets one from it.
    std::string FamilyKey;
};

// Holds references only and serves one Run. The constructor dereferences GetWindows(), so the
// volume must have a Windows context.
class TClassicReader {
public:
    TClassicReader(std::vector<TInstalledAppInfo>& apps, TClaimedPaths& claims,
                   const TInstalledAppVolume& volume, const TInstalledAppCancellationCheck& isCancelled)
        : fApps(apps), fClaims(claims), fVolume(volume), fWindows(*volume.GetWindows()),
          fRule(volume.GetRule()), fIsCancelled(isCancelled) {}

    void Run(TManualResetEvent* claimsReady);

private:
    // An empty check function means the run cannot be cancelled.
    bool Cancelled() const { return fIsCancelled && fIsCancelled(); }
    void ReadView(const TUninstallView& view);
    void ReadViewKey(const TWindowsHiveKey& uninstall, const TUninstallView& view,
                     const TWindowsProfile* profile);
    bool ReadEntry(const TWindowsHiveKey& entry, const std::string& subkey, const TUninstallView& view,
                   const TWindowsProfile* profile, TCandidate& candidate);
    void EnsurePassiveMsiEvidence();
    void LoadRegisteredLocations(TCandidate& candidate);
    bool ChooseFamilyLocation(TCandidate& candidate, const std::vector<std::string>& folders);
    void Decide(const std::string& key, std::vector<TCandidate*>& members);

    std::vector<TInstalledAppInfo>& fApps;
    TClaimedPaths& fClaims;
    const TInstalledAppVolume& fVolume;
    const TWindowsVolumeContext& fWindows;
    TNameComparison fRule;
    const TInstalledAppCancellationCheck& fIsCancelled;

    std::vector<TCandidate> fCandidates;
    std::map<std::string, std::vector<std::string>> fFamilies; // folders sorted under the rule
    // Looked up by MsiEvidenceKey, made of a product code and an install context.
    TMsiEvidence fEvidence;
    // Tells a failed load from one not yet tried, so that a failure is not repeated for each
    // candidate.
    bool fEvidenceTried = false;
    bool fEvidenceAvailable = false;
    int32_t fLocationlessFamilyCandidates = 0;
    int32_t fConfirmedByEvidence = 0;
};

// ASCII letters and digits only: a byte outside ASCII ends a word just as a space does.
bool IsWordCharacter(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Asks only whether the value exists, whatever its type; ReadPresentString checks the type.
bool HasValue(const TWindowsHiveKey& key, std::string_view name) {
    TRegValue value;
    return key.QueryValue(name, value) == ERROR_SUCCESS;
}

// A string value that is present; a value of another type fails the entry.
bool ReadPresentString(const TWindowsHiveKey& key, std::string_view name, std::string& text, bool& ok) {
    // Callers reuse one buffer for several values, so it is emptied first and an absent value
    // cannot leave the previous text behind.
    text.clear();
    TRegValue value;
    if (key.QueryValue(name, value) != ERROR_SUCCESS)
        return false;
    // Nothing here sets ok back to true. After one value of a wrong type, later calls with the
    // same flag return false even for a good string, and the caller rejects the entry at its next
    // check.
    if (RegValueString(value, text) != ERROR_SUCCESS)
        ok = false;
    return ok;
}

// Accepts both separators and drops repeated ones at the cut: C:\Apps\\tool.exe gives C:\Apps, and
// C:\tool.exe gives C: without a backslash. A bare file name gives an empty string.
std::string WindowsFolderOf(const std::string& file) {
    const size_t cut = file.find_last_of("\\/");
    if (cut == std::string::npos)
        return {};
    std::string folder = file.substr(0, cut);
    while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/'))
        folder.pop_back();
    return folder;
}

} // namespace

// The key is the publisher and the first two words of the name, in ASCII lower case. Publisher
// Acme with the names "Photo-Tool 2024" and "Photo Tool Viewer" gives one key for both, from the
// words photo and tool. The byte 1 marks where the publisher ends. Without a publisher or a second
// word there is no key, since one word would tie unrelated programs together.
std::string GetClassicFamilyKey(const TInstalledAppInfo& app) {
    if (app.Publisher.empty())
        return {};
    std::vector<std::string_view> words;
    const std::string_view name = app.DisplayName;
    for (size_t pos = 0; pos < name.size() && words.size() < 2;) {
        while (pos < name.size() && !IsWordCharacter(name[pos]))
            ++pos;
        size_t end = pos;
        while (end < name.size() && IsWordCharacter(name[end]))
            ++end;
        // No word is found when only separators were left at the end of the name.
        if (end > pos)
            words.push_back(name.substr(pos, end - pos));
        pos = end;
    }
    if (words.size() < 2)
        return {};
    return LowerCaseAscii(app.Publisher + '\x01' + std::string(words[0]) + " " + std::string(words[1]));
}

// The machine has one key per view, while a user view is read once for each profile. A key that
// cannot be opened is skipped and the reading goes on.
void TClassicReader::ReadView(const TUninstallView& view) {
    if (view.LocalMachine) {
        TWindowsHiveKey uninstall;
        if (fWindows.OpenLocalMachineKey(kUninstallKey, view.View, uninstall) == ERROR_SUCCESS)
            ReadViewKey(uninstall, view, nullptr);
        return;
    }
    for (const TWindowsProfile& profile : fWindows.GetProfiles()) {
        if (Cancelled())
            return;
        TWindowsHiveKey uninstall;
        if (fWindows.OpenUserKey(profile, kUninstallKey, uninstall) == ERROR_SUCCESS)
            ReadViewKey(uninstall, view, &profile);
    }
}

void TClassicReader::ReadViewKey(const TWindowsHiveKey& uninstall, const TUninstallView& view,
                                 const TWindowsProfile* profile) {
    std::vector<TWindowsHiveSubKey> entries;
    if (uninstall.EnumSubKeys(entries) != ERROR_SUCCESS)
        return;
    for (const TWindowsHiveSubKey& entry : entries) {
        if (Cancelled())
            return;
        TCandidate candidate;
        if (ReadEntry(entry.Key, entry.Name, view, profile, candidate))
            fCandidates.push_back(std::move(candidate));
    }
}

// Fills the candidate step by step and returns false as soon as the entry is ruled out; the caller
// then discards it. The folder comes from InstallLocation, else from the icon's folder, else from
// a guess by name, and whichever is found must still pass ValidateClassicLocation.
bool TClassicReader::ReadEntry(const TWindowsHiveKey& entry, const std::string& subkey,
                               const TUninstallView& view, const TWindowsProfile* profile,
                               TCandidate& candidate) {
    // The default 0 lets an entry without these values through; any other number in either one
    // leaves it out.
    if (ReadIntegerDefault(entry, "SystemComponent", 0) != 0 ||
        ReadIntegerDefault(entry, "NoRemove", 0) != 0 || !HasValue(entry, "DisplayName"))
        return false;
    bool ok = true;
    TInstalledAppInfo& app = candidate.App;
    app.Kind = iakWin32;
    candidate.Profile = profile;
    std::string text;
    ReadPresentString(entry, "DisplayName", text, ok);
    app.DisplayName = Trim(text);
    if (!ok || app.DisplayName.empty())
        return false;
    if (ReadPresentString(entry, "Publisher", text, ok))
        app.Publisher = Trim(text);
    // The registry holds kilobytes. A negative number counts as 0, and the value is widened before
    // the multiplication: 3,000,000 becomes 3,072,000,000 bytes, more than 32 signed bits hold.
    app.EstimatedSize = int64_t{std::max(0, ReadIntegerDefault(entry, "EstimatedSize", 0))} * 1024;
    // For Windows Installer entries the subkey's name is the product code. In a user view the
    // context stays unset, because the entry does not tell which of the two user contexts applies;
    // LoadRegisteredLocations tries both.
    if (ReadIntegerDefault(entry, "WindowsInstaller", 0) != 0) {
        app.MsiProductCode = subkey;
        if (view.LocalMachine)
            app.MsiInstallContext = MSIINSTALLCONTEXT_MACHINE;
    }
    std::string location;
    if (ReadPresentString(entry, "InstallLocation", text, ok))
        location = fVolume.NormalizeRegistryPath(text, profile);
    if (ReadPresentString(entry, "DisplayIcon", text, ok)) {
        ParseDisplayIcon(fVolume, text, profile, app.IconPath, app.IconIndex);
        // The icon's folder counts only when the icon file exists on this volume. Installer
        // entries are left out here, as they can still be placed through the evidence.
        if (location.empty() && app.MsiProductCode.empty() && !app.IconPath.empty() &&
            fVolume.IsExistingFile(fVolume.ToTreePath(app.IconPath)))
            location = WindowsFolderOf(app.IconPath);
    }
    // Catches a wrong type in Publisher, InstallLocation or DisplayIcon before the guess and the
    // validation are made.
    if (!ok)
        return false;
    if (location.empty())
        location = GuessKnownInstallLocation(
            app.DisplayName, (profile ? profile->Environment : fWindows.GetSystemEnvironment())
                                 .Get("ProgramFiles")
                                 .value_or(""));
    if (!app.IconPath.empty()) {
        // Icons on this volume as tree paths; another drive's stays as written.
        const std::string icon = fVolume.ToTreePath(app.IconPath);
        if (!icon.empty())
            app.IconPath = icon;
    } else if (!app.MsiProductCode.empty()) {
        app.IconPath = GetMsiProductIcon(fVolume, app.MsiProductCode);
    }
    // On success the validated folder is taken from PrimaryPath. On failure location becomes
    // empty, and the later assignment from it clears whatever PrimaryPath held.
    location =
        ValidateClassicLocation(app, location, fVolume, fIsCancelled) ? app.PrimaryPath : std::string();
    if (ReadPresentString(entry, "UninstallString", text, ok))
        app.UninstallCommand = NormalizeUninstallCommand(text);
    // An entry without a folder is kept only if it has a product code, the key to finding its
    // locations in the evidence.
    if (!ok || app.UninstallCommand.empty() || (location.empty() && app.MsiProductCode.empty()))
        return false;
    // A profile's registrations carry its SID (or folder name): one subkey
    // name may be registered by several profiles.
    std::string id = subkey;
    if (profile)
        id = (profile->Sid.empty() ? profile->Name : profile->Sid) + "\\" + subkey;
    // The view's label and flag keep equal subkeys of different views apart: subkey Foo in the
    // 32-bit machine view becomes win32:HKLM32:200:Foo.
    app.ActionId = fmt::format("win32:{}:{:x}:{}", view.Label, view.Flag, id);
    app.PrimaryPath = location;
    app.ManageCommand = kManageCommand;
    candidate.FamilyKey = GetClassicFamilyKey(app);
    return true;
}

// Loads the evidence once, for the codes of all candidates that have no folder but belong to a
// family with one. It therefore needs fCandidates and fFamilies complete, and is called only after
// Run has built both.
void TClassicReader::EnsurePassiveMsiEvidence() {
    if (fEvidenceTried)
        return;
    fEvidenceTried = true;
    TMsiProductCodes codes;
    for (const TCandidate& candidate : fCandidates)
        if (candidate.App.PrimaryPath.empty() && !candidate.App.MsiProductCode.empty() &&
            fFamilies.count(candidate.FamilyKey) > 0)
            codes.insert(candidate.App.MsiProductCode);
    fEvidenceAvailable = LoadPassiveMsiEvidence(fVolume, codes, fEvidence, fIsCancelled);
    // Drops whatever a failed or cancelled load had already stored.
    if (!fEvidenceAvailable)
        fEvidence.clear();
}

void TClassicReader::LoadRegisteredLocations(TCandidate& candidate) {
    TInstalledAppInfo& app = candidate.App;
    if (app.MsiLocationsLoaded || app.MsiProductCode.empty())
        return;
    app.MsiLocationsLoaded = true;
    EnsurePassiveMsiEvidence();
    if (!fEvidenceAvailable)
        return;
    const std::vector<TInstalledAppRegisteredLocation>* found = nullptr;
    // With a known context there is one exact key to look up.
    if (app.MsiInstallContext != 0) {
        auto it = fEvidence.find(MsiEvidenceKey(app.MsiProductCode, app.MsiInstallContext));
        if (it != fEvidence.end())
            found = &it->second;
    } else {
        auto managed = fEvidence.find(MsiEvidenceKey(app.MsiProductCode, MSIINSTALLCONTEXT_USERMANAGED));
        auto unmanaged = fEvidence.find(MsiEvidenceKey(app.MsiProductCode, MSIINSTALLCONTEXT_USERUNMANAGED));
        // True when exactly one of the two user contexts has evidence. With both, the entry could
        // belong to either, so no locations are taken.
        if ((managed != fEvidence.end()) != (unmanaged != fEvidence.end()))
            found = managed != fEvidence.end() ? &managed->second : &unmanaged->second;
    }
    if (found)
        app.RegisteredLocations = *found;
}

// Picks the family folder that holds the most registered locations; on a tie the longer path wins,
// which is the inner one of two nested folders. With 10 locations, of which C:\Acme and
// C:\Acme\Photo both hold 7, the second is chosen and passes, as 14 is more than 10. A folder
// holding 5 fails, as 10 is not. Without locations there is no best folder and the candidate stays
// unplaced.
bool TClassicReader::ChooseFamilyLocation(TCandidate& candidate, const std::vector<std::string>& folders) {
    TInstalledAppInfo& app = candidate.App;
    const size_t total = app.RegisteredLocations.size();
    size_t bestCount = 0;
    const std::string* best = nullptr;
    for (const std::string& folder : folders) {
        size_t count = 0;
        for (const TInstalledAppRegisteredLocation& location : app.RegisteredLocations)
            if (IsSameOrInsidePath(location.Path, folder, fRule))
                ++count;
        if (count >= 1 &&
            (count > bestCount || (count == bestCount && best && folder.size() > best->size()))) {
            bestCount = count;
            best = &folder;
        }
    }
    // More than half of the registered locations must lie in the folder.
    if (!best || bestCount * 2 <= total)
        return false;
    // Also breaks ties between members of equal size in Decide.
    app.RegisteredComponentCount = static_cast<int32_t>(bestCount);
    app.PrimaryPath = *best;
    app.SizePaths = {*best};
    app.RefreshPaths = {*best};
    return true;
}

// Turns the candidates of one folder into one app. Members must not be empty, as the first one
// after sorting is the base that the others' paths are merged into.
void TClassicReader::Decide(const std::string& key, std::vector<TCandidate*>& members) {
    // Largest estimated size first, then most registered components, then the name.
    std::stable_sort(members.begin(), members.end(), [](const TCandidate* a, const TCandidate* b) {
        if (a->App.EstimatedSize != b->App.EstimatedSize)
            return a->App.EstimatedSize > b->App.EstimatedSize;
        if (a->App.RegisteredComponentCount != b->App.RegisteredComponentCount)
            return a->App.RegisteredComponentCount > b->App.RegisteredComponentCount;
        return CompareNames(a->App.DisplayName, b->App.DisplayName, TNameComparison::CaseInsensitive) < 0;
    });
    TInstalledAppInfo app = members.front()->App;
    for (const TCandidate* member : members)
        MergeAppPaths(app, member->App, fRule);
    // Two registrations with the same name, say one per view, stay a single program under the
    // first one's id. One differing name makes the group a family.
    const bool isFamily = std::any_of(members.begin() + 1, members.end(), [&](const TCandidate* member) {
        return !SameNames(member->App.DisplayName, app.DisplayName, TNameComparison::CaseInsensitive);
    });
    if (isFamily) {
        app.ActionId = "win32-group:" + key;
        app.PrimaryPath = key;
        AddUniquePath(app.SizePaths, key, fRule);
        AddUniquePath(app.RefreshPaths, key, fRule);
        // A family has no single uninstall command; each member keeps its own in Members.
        app.UninstallCommand.clear();
        app.ManageCommand = kManageCommand;
        for (const TCandidate* member : members)
            app.Members.push_back({member->App.ActionId, member->App.DisplayName, member->App.EstimatedSize,
                                   member->App.RegisteredComponentCount, member->App.UninstallCommand});
    }
    // Checked again here, because groups decided earlier in the same run may have claimed some of
    // these paths since.
    DropAttributedSizePaths(app, fClaims, fRule);
    if (std::any_of(app.SizePaths.begin(), app.SizePaths.end(),
                    [&](const std::string& path) { return fClaims.IsClaimed(path); }))
        return;
    // Makes the folders visible as claimed to the groups still to come and to the caller.
    for (const std::string& path : app.SizePaths)
        fClaims.Claim(path);
    fApps.push_back(std::move(app));
}

void TClassicReader::Run(TManualResetEvent* claimsReady) {
    for (const TUninstallView& view : kViews) {
        if (Cancelled())
            return;
        ReadView(view);
    }
    // Only folders the registry entries gave are used here, so a location inferred later never
    // serves as proof for another candidate.
    for (const TCandidate& candidate : fCandidates)
        if (!candidate.App.PrimaryPath.empty() && !candidate.FamilyKey.empty())
            AddUniquePath(fFamilies[candidate.FamilyKey], candidate.App.PrimaryPath, fRule);
    for (auto& [key, folders] : fFamilies)
        SortUniquePaths(folders, fRule);

    for (TCandidate& candidate : fCandidates) {
        if (Cancelled())
            return;
        // The end iterator stands for "nothing to infer": the candidate has a folder already, has
        // no key, or no relative of it has a folder.
        auto family = fFamilies.end();
        if (candidate.App.PrimaryPath.empty() && !candidate.FamilyKey.empty())
            family = fFamilies.find(candidate.FamilyKey);
        if (family != fFamilies.end()) {
            ++fLocationlessFamilyCandidates;
            LoadRegisteredLocations(candidate);
            if (ChooseFamilyLocation(candidate, family->second))
                ++fConfirmedByEvidence;
        }
        // Comes after the inference, so that candidates just placed by the evidence get their data
        // folders too.
        if (!candidate.App.PrimaryPath.empty())
            AddKnownUserDataFolders(candidate.App, fVolume, candidate.Profile);
    }

    // The claims are not touched before this point, so the registry work above can run while they
    // are still being filled. The wait is cut into 50 ms slices to notice a cancellation; a null
    // event means there is nothing to wait for.
    if (claimsReady)
        while (!claimsReady->WaitFor(50))
            if (Cancelled())
                return;

    // Groups point into fCandidates, which must not grow from here on. Paths equal under fRule
    // share one group, and keys keeps the first spelling met.
    std::map<std::string, std::vector<TCandidate*>, TPathLess> groups(TPathLess{fRule});
    std::vector<std::string> keys;
    for (TCandidate& candidate : fCandidates) {
        if (Cancelled())
            return;
        TInstalledAppInfo& app = candidate.App;
        if (app.PrimaryPath.empty())
            continue;
        DropAttributedSizePaths(app, fClaims, fRule);
        if (std::any_of(app.SizePaths.begin(), app.SizePaths.end(),
                        [&](const std::string& path) { return fClaims.IsClaimed(path); }))
            continue;
        auto [group, added] = groups.try_emplace(app.PrimaryPath);
        if (added)
            keys.push_back(app.PrimaryPath);
        group->second.push_back(&candidate);
    }
    // A folder is decided before the folders inside it.
    std::stable_sort(keys.begin(), keys.end(), [](const std::string& a, const std::string& b) {
        if (a.size() != b.size())
            return a.size() < b.size();
        return CompareNames(a, b, TNameComparison::CaseInsensitive) < 0;
    });
    for (const std::string& key : keys) {
        if (Cancelled())
            return;
        // Decide claims paths as this loop goes on, so a folder that was free while grouping may
        // be taken by now.
        if (fClaims.IsClaimed(key))
            continue;
        Decide(key, groups.find(key)->second);
    }
    // Reached only by a run that was not cancelled.
    LogDiagnostic("InstalledApps",
                  fmt::format("Classic location inference: {} locationless family candidates; {} "
                              "entries confirmed by passive MSI evidence.",
                              fLocationlessFamilyCandidates, fConfirmedByEvidence));
}

void AddClassicApplications(std::vector<TInstalledAppInfo>& apps, TClaimedPaths& claims,
                            const TInstalledAppVolume& volume,
                            const TInstalledAppCancellationCheck& isCancelled,
                            TManualResetEvent* claimsReady) {
    // Must come before the reader is built, since its constructor needs the Windows context.
    if (!volume.GetWindows()) {
        // No classic programs on a Linux volume; still ordered after the claims.
        if (claimsReady)
            while (!claimsReady->WaitFor(50))
                if (isCancelled && isCancelled())
                    return;
        LogDiagnostic(
            "InstalledApps",
            "Classic location inference: 0 locationless family candidates; 0 entries confirmed by passive "
            "MSI evidence.");
        return;
    }
    TClassicReader(apps, claims, volume, isCancelled).Run(claimsReady);
}

} // namespace bh
