#include "cleanup/windows_cleanup_handler.h"

#include "cleanup/windows_error_text.h"
#include "foundation/diagnostic_log.h"
#include "platform/exceptions.h"

#include <exception>
#include <limits>

namespace bh {

std::string ReadRegistryString(const TRegistryKey& Key, const std::string& Name) {
    TRegValue value;
    if (Key.QueryValue(Name, value) != ERROR_SUCCESS || (value.Type != REG_SZ && value.Type != REG_EXPAND_SZ))
        return {};
    std::string text;
    if (RegValueString(value, text) != ERROR_SUCCESS)
        return {};
    if (value.Type == REG_EXPAND_SZ && !Name.empty())
        return ExpandWindowsEnvironmentStrings(text);
    return text;
}

std::string LoadIndirectText(const std::string& Text) {
    std::string resolved;
    if (!Text.empty() && Text.front() == '@' && LoadIndirectString(Text, resolved))
        return resolved;
    return Text;
}

TWindowsCleanupHandler::~TWindowsCleanupHandler() {
    Release();
}

bool TWindowsCleanupHandler::Create(const TWindowsCleanupInfo& Info, TWindowsCleanupConsent Consent,
                                    std::string& ErrorText) {
    ErrorText.clear();
    Release();
    const std::string path = std::string(kVolumeCachesKey) + "\\" + Info.RegistryKeyName;
    if (TRegistryKey::Open(HKEY_LOCAL_MACHINE, path, TRegAccess::Read, fKey) != ERROR_SUCCESS) {
        ErrorText = "The registered Windows cleanup handler is unavailable.";
        return false;
    }
    std::string classId;
    if (ClassIdFromString(ReadRegistryString(fKey, ""), classId) != S_OK) {
        ErrorText = "The registered Windows cleanup handler is invalid.";
        fKey.Close();
        return false;
    }
    if (HRESULT hr = CreateEmptyVolumeCache(classId, fHandler); Failed(hr)) {
        ErrorText = FormatWindowsError(static_cast<uint32_t>(hr));
        fHandler.reset();
        fKey.Close();
        return false;
    }
    uint32_t flags = Consent == TWindowsCleanupConsent::wccWith ? uint32_t{EVCF_USERCONSENTOBTAINED} : 0u;
    std::string volume = Info.DriveRoot;
    if (volume.size() > 1 && volume.back() == '/')
        volume.pop_back();
    TVolumeCacheTexts texts;
    const HRESULT hr = fHandler->OffersInitializeEx()
                           ? fHandler->InitializeEx(fKey, volume, Info.RegistryKeyName, texts, flags)
                           : fHandler->Initialize(fKey, volume, texts, flags);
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
        ErrorText = FormatWindowsError(static_cast<uint32_t>(hr));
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

HRESULT TWindowsCleanupCallback::ScanProgress(uint64_t SpaceUsed, uint32_t, const std::string& StatusText) {
    return Report(SpaceUsed, 0, StatusText);
}

HRESULT TWindowsCleanupCallback::PurgeProgress(uint64_t SpaceFreed, uint64_t SpaceToFree, uint32_t,
                                               const std::string& StatusText) {
    return Report(SpaceFreed, SpaceToFree, StatusText);
}

HRESULT TWindowsCleanupCallback::Report(uint64_t Done, uint64_t Total, const std::string& StatusText) {
    if (FIsCancelled && FIsCancelled())
        return E_ABORT;
    if (FOnProgress)
        FOnProgress(ClampWindowsCleanupAmount(Done), ClampWindowsCleanupAmount(Total), StatusText);
    return S_OK;
}

int64_t ClampWindowsCleanupAmount(uint64_t Amount) {
    constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    return static_cast<int64_t>(Amount > kMax ? kMax : Amount);
}

} // namespace bh
