/*
 * Takes observers out of a list in two steps: the entry's pointer is cleared at once, and the
 * entry itself is erased when no notification is running.
 */
#include "foundation/observer_list.h"

#include <algorithm>

namespace bh {

namespace observer_list_detail {

void TState::Remove(uint64_t id) {
    for (TEntry& entry : Entries)
        if (entry.Id == id)
            entry.Observer = nullptr;
    Compact();
}

void TState::Compact() {
    // Notify walks by index up to a count taken at its start, so erasing meanwhile would shift
    // entries and overrun the list.
    if (Notifying == 0)
        std::erase_if(Entries, [](const TEntry& entry) { return !entry.Observer; });
}

bool TState::IsEmpty() const {
    return std::none_of(Entries.begin(), Entries.end(), [](const TEntry& entry) { return entry.Observer; });
}

} // namespace observer_list_detail

TObserverRegistration& TObserverRegistration::operator=(TObserverRegistration&& other) noexcept {
    if (this != &other) {
        Reset();
        fState = std::move(other.fState);
        fId = std::exchange(other.fId, 0);
    }
    return *this;
}

void TObserverRegistration::Reset() {
    // Ids start at 1, so 0 marks a registration that is empty, reset or moved from.
    if (fId == 0)
        return;
    if (const std::shared_ptr<observer_list_detail::TState> state = fState.lock())
        state->Remove(fId);
    fState.reset();
    fId = 0;
}

} // namespace bh
