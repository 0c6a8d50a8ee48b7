/*
 * Keeps the answer to the review request in the registry and opens the program's page through a
 * link handled by the desktop. Reads and writes of the answer first take the review lock of the
 * feature hint session, then go through the registry helpers; a failure or an exception becomes
 * false, and exceptions are logged. Once the page has opened, both the stored answer and the
 * review hint are updated.
 */
#include "ui/review_prompt.h"

#include "foundation/diagnostic_log.h"
#include "foundation/version_info.h"
#include "platform/desktop_shell.h"
#include "platform/exceptions.h"
#include "platform/registry.h"
#include "ui/feature_hints.h"

namespace bh {

namespace {

constexpr const char* kPromptValue = "WhatChangedPrompt";
constexpr uint32_t kXdgTimeoutMs = 3000;
// Asked off the UI thread: a slow desktop may take its time.
constexpr uint32_t kSchemeQueryTimeoutMs = 10000;

// True with an empty value means nothing was stored yet: a missing key and a missing value both
// count as that, not as errors. False is left for other registry errors and for data that does not
// read as a string.
bool ReadReviewPromptState(std::string& value) {
    value.clear();
    TRegistryKey key;
    DWORD e = TRegistryKey::Open(HKEY_CURRENT_USER, kReviewKeyPath, TRegAccess::Read, key);
    if (e == ERROR_FILE_NOT_FOUND)
        return true;
    if (e != ERROR_SUCCESS)
        return false;
    TRegValue stored;
    e = key.QueryValue(kPromptValue, stored);
    if (e == ERROR_FILE_NOT_FOUND)
        return true;
    return e == ERROR_SUCCESS && RegValueString(stored, value) == ERROR_SUCCESS;
}

bool WriteReviewPromptState(const std::string& value) {
    TRegistryKey key;
    if (TRegistryKey::Create(HKEY_CURRENT_USER, kReviewKeyPath, key) != ERROR_SUCCESS)
        return false;
    // Write and read-back share one transaction, and the callback's error code is its outcome: a
    // read-back that differs gives ERROR_INVALID_DATA, so the caller gets false.
    DWORD e = key.Transact(TRegTransaction::Write, [&]() -> DWORD {
        // ERROR_SUCCESS is 0, so the branch is taken only for an error.
        if (DWORD set = key.SetString(kPromptValue, value))
            return set;
        std::string readBack;
        if (DWORD get = key.GetString(kPromptValue, readBack))
            return get;
        return readBack == value ? ERROR_SUCCESS : ERROR_INVALID_DATA;
    });
    return e == ERROR_SUCCESS;
}

} // namespace

bool GetReviewPromptState(const TFeatureHintSession& session, std::string& value) {
    value.clear();
    TNamedLock lock;
    if (!session.AcquireReviewLock(lock))
        return false;
    try {
        if (ReadReviewPromptState(value))
            return true;
    } catch (...) {
        LogDiagnostic("FeatureHints", DescribeException(std::current_exception()));
    }
    // A failed read may have left text in value; callers get it empty whenever the result is
    // false.
    value.clear();
    return false;
}

bool SetReviewPromptState(const TFeatureHintSession& session, const std::string& value) {
    TNamedLock lock;
    if (!session.AcquireReviewLock(lock))
        return false;
    try {
        return WriteReviewPromptState(value);
    } catch (...) {
        LogDiagnostic("FeatureHints", DescribeException(std::current_exception()));
        return false;
    }
}

std::string StoreReviewUri() {
    return std::string("appstream://") + kAppStreamId;
}

bool IsStoreReviewAvailable() {
    return HasUriSchemeHandler("appstream", kSchemeQueryTimeoutMs);
}

bool OpenStoreReviewPage() {
    return OpenUriAndWait(StoreReviewUri(), kXdgTimeoutMs);
}

void RecordStoreReviewPageOpened(const TFeatureHintSession& session) {
    SetReviewPromptState(session, kReviewPromptRateLinkOpened);
    UpdateFeatureHintState(session, fhLeaveReview, fhsUsed);
}

} // namespace bh
