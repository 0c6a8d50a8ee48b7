#pragma once
// A recording `systemctl` and `loginctl` first on PATH, for a machine
// without a user manager or logind: every call's arguments are appended to a
// log, `show` answers from the state files the test writes, lingering is
// kept as loginctl keeps it, and a call (or every systemctl call, as without
// a user manager) can be made to fail.

#include "support/scoped_env.h"
#include "support/temp_folder.h"

#include <string>
#include <vector>

namespace bh::test {

class RecordingSystemd {
public:
    RecordingSystemd();

    // The calls so far, one a line: the tool's name and its arguments joined by blanks.
    std::vector<std::string> Calls() const;
    void ClearCalls() const;
    // What `show` says of the unit's ActiveState ("inactive" unless set).
    void SetActiveState(const std::string& unit, const std::string& state) const;
    // ... and of its Result and ExecMainStatus ("success" and 0 unless set).
    void SetUnitState(const std::string& unit, const std::string& state, const std::string& result,
                      int status) const;
    // The next calls of the tool whose first argument after "--user" (or the
    // first one, for loginctl) is `verb` fail with exit code 1 and `message`.
    void FailVerb(const std::string& tool, const std::string& verb, const std::string& message) const;
    // Only the next call fails.
    void FailVerbOnce(const std::string& tool, const std::string& verb, const std::string& message) const;
    // Every systemctl call fails as it does where no user manager answers.
    void SetNoManager(bool none = true) const;
    // The user's lingering as loginctl reports and changes it.
    void SetLinger(bool on) const;
    bool Linger() const;

private:
    TempFolder fFolder;
    ScopedEnv fPath;
};

} // namespace bh::test
