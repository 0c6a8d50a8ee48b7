/*
 * Asks the kernel for the thread and process ids on each call and keeps none here.
 */
#include "platform/thread_id.h"

#include <unistd.h>

namespace bh {

uint32_t GetCurrentThreadId() {
    return static_cast<uint32_t>(::gettid());
}

std::string CurrentThreadTag() {
    return std::string("T").append(std::to_string(GetCurrentThreadId()));
}

uint32_t GetCurrentProcessId() {
    return static_cast<uint32_t>(::getpid());
}

} // namespace bh
