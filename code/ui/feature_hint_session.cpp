/*
 * Gives the program session a token and holds a lock named after it, so that other instances can
 * tell from the lock whether the session still runs. Start does this during construction, and
 * IsSessionAlive later answers for this session's token or another's. Every lock name contains the
 * SID: without one no lock is taken and no token counts as alive.
 */
#include "ui/feature_hint_session.h"

#include "fileops/recycle_bin.h"
#include "foundation/diagnostic_log.h"
#include "platform/guid.h"
#include "platform/text.h"

#include <cctype>

namespace bh {

namespace {

constexpr const char* kLockPrefix = "Tollerbyworks.Brenhavel.";
constexpr const char* kSessionLockPrefix = "FeatureHintSession.";

std::string NewToken() {
    TGUID guid;
    if (!CreateGuid(guid))
        return {};
    std::string text = GuidToString(guid); // "{...}"
    // The braced form has 38 characters, of which the 36 between the braces are kept; any other
    // length gives no token.
    return text.size() == 38 ? text.substr(1, 36) : std::string();
}

} // namespace

bool IsFeatureHintSessionToken(const std::string& token) {
    if (token.size() != 36)
        return false;
    for (size_t i = 0; i < token.size(); ++i) {
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        // The cast is needed because isxdigit is undefined for negative char values.
        if (hyphen ? token[i] != '-' : !std::isxdigit(static_cast<unsigned char>(token[i])))
            return false;
    }
    return true;
}

TFeatureHintSession::TFeatureHintSession() : fSid(GetCurrentUserSid()) {
    Start();
}

TFeatureHintSession::TFeatureHintSession(std::string sid) : fSid(std::move(sid)) {
    Start();
}

TFeatureHintSession::~TFeatureHintSession() {
    fSessionLock.ReleaseAndRemove();
}

void TFeatureHintSession::Start() {
    if (fSid.empty())
        return;
    std::string token = NewToken();
    if (token.empty())
        return;
    // A timeout of 0 means no waiting.
    if (DWORD e = fSessionLock.Acquire(LockName(kSessionLockPrefix + token), 0)) {
        LogDiagnostic("FeatureHints", "Could not create the suggestion session lock: " + SysErrorMessage(e));
        return;
    }
    // Set only once the lock is held, so a token from GetToken has its lock behind it.
    fToken = token;
}

std::string TFeatureHintSession::LockName(const std::string& name) const {
    return kLockPrefix + fSid + "." + name;
}

bool TFeatureHintSession::IsSessionAlive(const std::string& token) const {
    if (token.empty())
        return false;
    // The session's own token is answered from memory, without asking for the lock.
    if (!fToken.empty() && SameTextAscii(token, fToken))
        return true;
    // A token is part of a file name: anything but the token form counts as ended.
    if (!IsFeatureHintSessionToken(token) || fSid.empty())
        return false;
    // Upper-casing makes a token in either case ask for the same lock name.
    return IsNamedLockHeld(LockName(kSessionLockPrefix + UpperCaseAscii(token)));
}

bool TFeatureHintSession::AcquireHintLock(TNamedLock& lock) const {
    return !fSid.empty() &&
           lock.Acquire(LockName("FeatureHints"), kFeatureHintLockTimeoutMs) == ERROR_SUCCESS;
}

bool TFeatureHintSession::AcquireReviewLock(TNamedLock& lock) const {
    return !fSid.empty() && lock.Acquire(LockName("ReviewState"), kFeatureHintLockTimeoutMs) == ERROR_SUCCESS;
}

TFeatureHintSession& ProcessFeatureHintSession() {
    // Initialisation of a local static is thread-safe, so concurrent first calls still create one
    // session.
    static TFeatureHintSession session;
    return session;
}

} // namespace bh
