#include "savedscans/saved_key_table.h"

#include "platform/guid.h"

#include <chrono>

namespace bh::saved_keys {

TSecret NewSecret() {
    TSecret secret;
    if (!FillRandomBytes(secret.Words, sizeof secret.Words)) {
        // Without the kernel's source keys still spread; only chosen ones could gather.
        secret.Words[0] = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        secret.Words[1] = reinterpret_cast<uintptr_t>(&secret) * 0x9E3779B97F4A7C15ull;
    }
    return secret;
}

const TSecret& ProcessSecret() {
    static const TSecret secret = NewSecret();
    return secret;
}

void RaiseCrowdedKeys() {
    throw EStreamError("Too many saved-scan keys share their table slots.");
}

} // namespace bh::saved_keys
