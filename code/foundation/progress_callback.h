#pragma once
// Progress and cancellation of every long operation. Callable from any
// thread, and from several at once.

#include "platform/win32_error.h"

#include <cstdint>
#include <memory>
#include <string>

namespace bh {

class IProgressCallback {
public:
    virtual ~IProgressCallback() = default;
    // dwCompleted of dwTotal.
    virtual HRESULT SetProgress(uint32_t dwCompleted, uint32_t dwTotal) = 0;
    // Line 1 is the main line, 2 the detail, 3 a path.
    virtual HRESULT SetLine(uint32_t dwLineNum, const std::string& pwzString, bool fCompactPath) = 0;
    // True once the user asked to cancel; stays true.
    virtual bool HasUserCancelled() = 0;
    virtual void Stop() = 0;
};

using IProgressCallbackPtr = std::shared_ptr<IProgressCallback>;

// True when a callback is present and reports cancellation.
inline bool IsCancelled(const IProgressCallbackPtr& progress) {
    return progress && progress->HasUserCancelled();
}

} // namespace bh
