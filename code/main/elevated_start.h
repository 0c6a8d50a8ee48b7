#pragma once
// Starting the program again as root without holding the window: pkexec's
// password prompt stays up as long as the user leaves it, so the start waits
// for it on a thread of its own, and its answer comes back as a call on the
// UI thread. The answer of a start whose owner went is dropped. UI thread
// only.

#include "foundation/unawaited_work.h"
#include "platform/win32_error.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace bh {

// Starts the program elevated with the arguments, each passed unchanged:
// true once it started, else false with the error (ERROR_CANCELLED: the
// prompt was dismissed). Blocks while the prompt is up.
using TLaunchElevatedFunc = std::function<bool(const std::string& fileName,
                                               const std::vector<std::string>& arguments, DWORD& errorCode)>;

// How a start ended.
struct TElevatedStartAnswer {
    bool Started = false;
    DWORD Error = ERROR_SUCCESS;
};

class TElevatedStart {
public:
    explicit TElevatedStart(TLaunchElevatedFunc launch) : fLaunch(std::move(launch)) {}

    // Returns at once; then(answer) follows on the UI thread once the prompt answered.
    void Start(const std::string& fileName, std::vector<std::string> arguments,
               std::function<void(const TElevatedStartAnswer& answer)> then);
    // A start waits for its answer.
    bool IsWaiting() const { return fAnswers.IsRunning(); }

private:
    TLaunchElevatedFunc fLaunch;
    // None: the launch raised (logged).
    TUnawaitedWork<std::optional<TElevatedStartAnswer>> fAnswers{
        {.Place = TWorkPlace::wpOwnThread, .Answers = TAnswers::akEvery}};
};

} // namespace bh
