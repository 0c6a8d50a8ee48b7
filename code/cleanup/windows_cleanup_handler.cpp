/*
 * Runs a registered volume cache handler through its life. Create opens the handler's key, makes
 * the object from the class id in the default value, initialises it for one drive and gathers its
 * texts; Release undoes this in reverse, the handler first and the key last. The callback class
 * funnels scan and purge reports through Report, which answers with E_ABORT on cancellation and
 * otherwise passes clamped amounts on.
 */
#include "cleanup/windows_cleanup_handler.h"

#include "cleanup/windows_error_text.h"
#include "foundation/diagnostic_log.h"
#include "platform/exceptions.h"

#include <exception>
#include <limits>

namespace bh {

std::string ReadRegistryString(const TRegistryKey& key, const std::string& name) {
    TRegValue value;
    if (key.QueryValue(name, value) != ERROR_SUCCESS || (value.Type != REG_SZ && value.Type != REG_EXPAND_SZ))
        return {};
    std::string text;
    if (RegValueString(value, text) != ERROR_SUCCESS)
        return {};
    // The default value, asked for with an empty name, comes back unexpanded even when it is
    // REG_EXPAND_SZ; Create parses it as a class id.
    if (value.Type == REG_EXPAND_SZ && !name.empty())
        return ExpandWindowsEnvironmentStrings(text);
    return text;
}

std::string LoadIndirectText(const std::string& text) {
    std::string resolved;
    if (!text.empty() && text.front() == '@' && LoadIndirectString(text, resolved))
        return resolved;
    return text;
}

TWindowsCleanupHandler::~TWindowsCleanupHandler() {
    Release();
}

bool TWindowsCleanupHandler::Create(const TWindowsCleanupInfo& info, TWindowsCleanupConsent consent,
                                    std::string& errorText) {
    errorText.clear();
    // An object can be used again: an earlier handler is deactivated before fKey is opened for the
    // new one.
    Release();
    const std::string path = std::string(kVolumeCachesKey) + "\\" + info.RegistryKeyName;
    if (TRegistryKey::Open(HKEY_LOCAL_MACHINE, path, TRegAccess::Read, fKey) != ERROR_SUCCESS) {
        errorText = "The registered Windows cleanup handler is unavailable.";
        return false;
    }
    std::string classId;
    if (ClassIdFromString(ReadRegistryString(fKey, ""), classId) != S_OK) {
        errorText = "The registered Windows cleanup handler is invalid.";
        fKey.Close();
        return false;
    }
    if (HRESULT hr = CreateEmptyVolumeCache(classId, fHandler); Failed(hr)) {
        errorText = FormatWindowsError(static_cast<uint32_t>(hr));
        fHandler.reset();
        fKey.Close();
        return false;
    }
    // The variable works in both directions: it carries the consent bit in, and the handler may
    // change it during initialisation. What it holds afterwards goes into fMetadata.Flags.
    uint32_t flags = consent == TWindowsCleanupConsent::wccWith ? uint32_t{EVCF_USERCONSENTOBTAINED} : 0u;
    std::string volume = info.DriveRoot;
    // "/mnt/c/" is passed as "/mnt/c", while a lone "/" stays because of the size check.
    if (volume.size() > 1 && volume.back() == '/')
        volume.pop_back();
    TVolumeCacheTexts texts;
    const HRESULT hr = fHandler->OffersInitializeEx()
                           ? fHandler->InitializeEx(fKey, volume, info.RegistryKeyName, texts, flags)
                           : fHandler->Initialize(fKey, volume, texts, flags);
    // A text the handler supplied wins over the registration's own. This runs before the result is
    // checked, so the metadata is filled in for a failed initialisation too.
    fMetadata.DisplayName =
        texts.DisplayName.empty() ? LoadIndirectText(ReadRegistryString(fKey, "Display")) : texts.DisplayName;
    fMetadata.Description = texts.Description.empty()
                                ? LoadIndirectText(ReadRegistryString(fKey, "Description"))
                                : texts.Description;
    fMetadata.ButtonText = texts.ButtonText.empty()
                               ? LoadIndirectText(ReadRegistryString(fKey, "AdvancedButtonText"))
                               : texts.ButtonText;
    fMetadata.CleanupString = ReadRegistryString(fKey, "CleanupString");
    fMetadata.Flags = flags;
    if (Failed(hr)) {
        errorText = FormatWindowsError(static_cast<uint32_t>(hr));
        // A handler whose initialisation failed is released without deactivation.
        fHandler.reset();
        fKey.Close();
        return false;
    }
    return true;
}

uint32_t TWindowsCleanupHandler::Release() {
    uint32_t flags = 0;
    if (fHandler) {
        // Release also runs from the destructor, where an escaping exception would end the
        // program, so a throwing handler is logged and still released.
        try {
            fHandler->Deactivate(flags);
        } catch (...) {
            LogDiagnostic("WindowsCleanup",
                          "Handler deactivation failed; " + DescribeException(std::current_exception()));
        }
        fHandler.reset();
    }
    fKey.Close();
    return flags;
}

// A scan has no target amount, so the total is reported as 0.
HRESULT TWindowsCleanupCallback::ScanProgress(uint64_t spaceUsed, uint32_t, const std::string& statusText) {
    return Report(spaceUsed, 0, statusText);
}

HRESULT TWindowsCleanupCallback::PurgeProgress(uint64_t spaceFreed, uint64_t spaceToFree, uint32_t,
                                               const std::string& statusText) {
    return Report(spaceFreed, spaceToFree, statusText);
}

HRESULT TWindowsCleanupCallback::Report(uint64_t done, uint64_t total, const std::string& statusText) {
    // Without a cancellation check nothing is cancelled. A cancelled report ends here and does not
    // reach fOnProgress.
    if (fIsCancelled && fIsCancelled())
        return E_ABORT;
    if (fOnProgress)
        fOnProgress(ClampWindowsCleanupAmount(done), ClampWindowsCleanupAmount(total), statusText);
    return S_OK;
}

int64_t ClampWindowsCleanupAmount(uint64_t amount) {
    // An amount of 2^63 becomes 2^63 - 1; a plain cast would turn it negative.
    constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    return static_cast<int64_t>(amount > kMax ? kMax : amount);
}

} // namespace bh
