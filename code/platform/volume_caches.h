#pragma once
// Disk Clean-up handlers of a Windows installation ("VolumeCaches"). Linux has
// none, so this is a small file-backed emulation with exactly what the
// clean-up module asks of one. The registrations stay where Windows keeps
// them, in the emulated machine hive (platform/registry.h); the installation
// they belong to (its Windows folder and drive, its environment, the
// indirect texts it resolves) and the behaviour of each handler class come
// from "Tollerbyworks/volume-caches.json" below the local application-data
// folder. Without the file there is no Windows installation and no handler
// class. Tests fill it.
//
// Completion commands are recorded, never started: the machine hive is a
// file a user can write.

#include "platform/registry.h"
#include "platform/win32_error.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace bh {

// Flags of a handler's initialisation and deactivation.
enum : uint32_t {
    EVCF_HASSETTINGS = 0x1,
    EVCF_REMOVEFROMLIST = 0x4,
    EVCF_USERCONSENTOBTAINED = 0x80,
};

constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
constexpr HRESULT CO_E_CLASSSTRING = static_cast<HRESULT>(0x800401F3u);

// The amount a handler reports when it cannot tell.
constexpr uint64_t kVolumeCacheUnknownAmount = UINT64_MAX;

// One handler class: what it answers and how long it takes.
struct TVolumeCacheClass {
    std::string ClassId; // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", compared without case
    // The class offers the initialisation that also gets the key name.
    bool OffersInitializeEx = true;
    // Texts the initialisation returns; empty ones are not returned.
    std::string DisplayName;
    std::string Description;
    std::string ButtonText;
    uint32_t Flags = 0; // returned by the initialisation
    HRESULT InitializeResult = S_OK;
    // What the measuring finds before any purge of this process.
    uint64_t SpaceUsed = 0;
    HRESULT SpaceUsedResult = S_OK;
    // The measuring reports progress this many times, each after a pause.
    uint32_t ScanSteps = 1;
    uint32_t ScanStepMs = 0;
    std::string ScanStatus;
    // While this file exists the measuring stands still before its first
    // step and hears no cancellation: a handler that hangs.
    std::string ScanHoldFile;
    uint32_t PurgeSteps = 1;
    uint32_t PurgeStepMs = 0;
    std::string PurgeStatus;
    HRESULT PurgeResult = S_OK;
    HRESULT ShowPropertiesResult = S_OK;
    uint32_t DeactivateFlags = 0;
};

// A name and its text, for the environment and the indirect texts.
using TVolumeCacheText = std::pair<std::string, std::string>;

struct TVolumeCacheInstallation {
    // The Windows folder of the installation; "" when there is none.
    std::string WindowsDirectory;
    // The drive it stands for; "" for the mount point that holds the Windows folder.
    std::string DriveRoot;
    // Its environment variables (names without case). SystemRoot and windir
    // default to the Windows folder, SystemDrive to the drive.
    std::vector<TVolumeCacheText> Environment;
    // What "@file,-id" texts resolve to.
    std::vector<TVolumeCacheText> IndirectStrings;
    std::vector<TVolumeCacheClass> Classes;
};

std::string GetVolumeCacheEmulationPath();

// ERROR_SUCCESS with an empty installation when there is no file; ERROR_BADDB
// for a file that cannot be read as one.
DWORD LoadVolumeCacheInstallation(TVolumeCacheInstallation& installation);
DWORD SaveVolumeCacheInstallation(const TVolumeCacheInstallation& installation);
// The file's text; false for one that is not an installation.
bool ParseVolumeCacheInstallation(std::string_view text, TVolumeCacheInstallation& installation);

// The installation's Windows folder; "" without one.
std::string GetWindowsDirectory();
// Its drive root with a trailing "/"; "" without an installation.
std::string GetWindowsDriveRoot();
// ExpandEnvironmentStrings with the installation's environment: a %NAME% it
// does not know stays as written.
std::string ExpandWindowsEnvironmentStrings(std::string_view text);
// The value of one of its environment variables; "" when unset.
std::string GetWindowsEnvironmentVariable(std::string_view name);
// SHLoadIndirectString: false when the installation does not resolve the text.
bool LoadIndirectString(const std::string& source, std::string& text);
// CLSIDFromString: the class identifier in its upper-case braced form, or
// CO_E_CLASSSTRING.
HRESULT ClassIdFromString(std::string_view text, std::string& classId);

class IEmptyVolumeCacheCallBack {
public:
    virtual ~IEmptyVolumeCacheCallBack() = default;
    // E_ABORT asks the handler to stop.
    virtual HRESULT ScanProgress(uint64_t spaceUsed, uint32_t flags, const std::string& statusText) = 0;
    virtual HRESULT PurgeProgress(uint64_t spaceFreed, uint64_t spaceToFree, uint32_t flags,
                                  const std::string& statusText) = 0;
};

// The texts an initialisation returns; empty ones were not returned.
struct TVolumeCacheTexts {
    std::string DisplayName;
    std::string Description;
    std::string ButtonText;
};

// One handler object, used on one thread from its initialisation to its deactivation.
class IEmptyVolumeCache {
public:
    virtual ~IEmptyVolumeCache() = default;
    // The handler also offers InitializeEx (IEmptyVolumeCache2).
    virtual bool OffersInitializeEx() const = 0;
    // Flags: in, the caller's (consent); out, the handler's.
    virtual HRESULT Initialize(const TRegistryKey& key, const std::string& volume, TVolumeCacheTexts& texts,
                               uint32_t& flags) = 0;
    virtual HRESULT InitializeEx(const TRegistryKey& key, const std::string& volume,
                                 const std::string& keyName, TVolumeCacheTexts& texts, uint32_t& flags) = 0;
    virtual HRESULT GetSpaceUsed(uint64_t& spaceUsed, IEmptyVolumeCacheCallBack* callback) = 0;
    virtual HRESULT Purge(uint64_t spaceToFree, IEmptyVolumeCacheCallBack* callback) = 0;
    // Shows the handler's settings, owned by the window, and returns when they close.
    virtual HRESULT ShowProperties(uintptr_t ownerWindow) = 0;
    virtual HRESULT Deactivate(uint32_t& flags) = 0;
};

using IEmptyVolumeCachePtr = std::unique_ptr<IEmptyVolumeCache>;

// CoCreateInstance: REGDB_E_CLASSNOTREG when the installation has no such class.
HRESULT CreateEmptyVolumeCache(const std::string& classId, IEmptyVolumeCachePtr& handler);

// What the handlers of this process were asked, in order.
struct TVolumeCacheCall {
    std::string ClassId;
    // "Initialize", "InitializeEx", "GetSpaceUsed", "Purge", "ShowProperties", "Deactivate".
    std::string Call;
    // Purge: the amount asked for; the initialisations: the flags passed in.
    uint64_t Value = 0;
    // When the call began (GetTickCount64).
    uint64_t TickMs = 0;
};
std::vector<TVolumeCacheCall> GetVolumeCacheCalls();

// A completion command as a handler's registration asked to start it.
struct TVolumeCacheCompletionCommand {
    std::string Executable;
    std::string CommandLine;
};
// Records the command in place of starting it.
void RecordCompletionCommand(const TVolumeCacheCompletionCommand& command);
std::vector<TVolumeCacheCompletionCommand> GetRecordedCompletionCommands();

// Forgets the calls, the recorded commands and what purges removed, so that
// every class reports its SpaceUsed again (tests and benchmarks).
void ResetVolumeCacheEmulation();

} // namespace bh
