#pragma once
// This program session among the user's running instances, for the feature
// hints and the review prompt. Each session holds a lock of its own, named
// by a new token, for as long as it runs: a hint reserved under a token is
// offered again only once nobody holds that token's lock. Two more locks
// serialise the changes of the hint states and of the review prompt.
// Locks are named "Tollerbyworks.Brenhavel.<SID>.<name>" (platform/named_lock.h).

#include "platform/named_lock.h"

#include <memory>
#include <string>

namespace bh {

// Bounded waits for the hint and review locks.
constexpr uint32_t kFeatureHintLockTimeoutMs = 250;

// A token in its only accepted form: 36 characters, hexadecimal digits and
// hyphens as in "0F8FAD5B-D9CB-469F-A165-70867728950E".
bool IsFeatureHintSessionToken(const std::string& token);

class TFeatureHintSession {
public:
    // Starts a session of the current user: a new token whose lock is taken.
    // Without a lock folder, or when the lock cannot be taken, the session
    // has no token (and hints are not reserved).
    TFeatureHintSession();
    // A session of the given user (tests name others).
    explicit TFeatureHintSession(std::string sid);
    // The session's lock file goes with it.
    ~TFeatureHintSession();
    TFeatureHintSession(const TFeatureHintSession&) = delete;
    TFeatureHintSession& operator=(const TFeatureHintSession&) = delete;

    const std::string& GetSid() const { return fSid; }
    // "" when the session has none.
    const std::string& GetToken() const { return fToken; }

    // True for this session's token (any case) and for a well-formed token
    // whose lock another session holds; false for anything else.
    bool IsSessionAlive(const std::string& token) const;

    // Waits at most 250 ms for the lock; false when it was not taken.
    bool AcquireHintLock(TNamedLock& lock) const;
    bool AcquireReviewLock(TNamedLock& lock) const;

    // The name of a lock of this user: "Tollerbyworks.Brenhavel.<SID>.<name>".
    std::string LockName(const std::string& name) const;

private:
    void Start();

    std::string fSid;
    std::string fToken;
    TNamedLock fSessionLock;
};

// The session of this process, started on first use and held until the
// process ends.
TFeatureHintSession& ProcessFeatureHintSession();

} // namespace bh
