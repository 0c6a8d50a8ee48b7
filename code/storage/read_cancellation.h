#pragma once
// The cancellation check of the readers of other programs' files: asked
// before each step of work, true means stop. May be empty (never stops).

#include <functional>

namespace bh {

using TReadCancellationCheck = std::function<bool()>;

inline bool IsReadCancelled(const TReadCancellationCheck& isCancelled) {
    return isCancelled && isCancelled();
}

} // namespace bh
