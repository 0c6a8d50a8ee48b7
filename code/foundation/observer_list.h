#pragma once
// An ordered list of observers, each in it for as long as the registration
// that Add returned lives. A notification calls the observers in the order
// they were added. Observers may come and go during a notification: one
// removed is not called again (also by an outer notification, when it went
// in a nested one); one added hears the next notification. No observer may
// be left in a list when the list goes (an assert): whoever registers keeps
// the registration no longer than the list lives. One thread only.

#include <cassert>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace bh {

namespace observer_list_detail {

struct TEntry {
    void* Observer = nullptr; // null once removed during a notification
    std::string Name;
    uint64_t Id = 0;
};

struct TState {
    std::vector<TEntry> Entries;
    uint64_t NextId = 1;
    int32_t Notifying = 0;

    void Remove(uint64_t id);
    // Drops the entries removed during a notification, once none runs.
    void Compact();
    bool IsEmpty() const;
};

} // namespace observer_list_detail

// Keeps one observer in its list; the observer leaves the list when the
// registration goes or is reset. Move-only; an empty one keeps nothing.
class [[nodiscard]] TObserverRegistration {
public:
    TObserverRegistration() = default;
    ~TObserverRegistration() { Reset(); }
    TObserverRegistration(TObserverRegistration&& other) noexcept
        : fState(std::move(other.fState)), fId(std::exchange(other.fId, 0)) {}
    TObserverRegistration& operator=(TObserverRegistration&& other) noexcept;
    TObserverRegistration(const TObserverRegistration&) = delete;
    TObserverRegistration& operator=(const TObserverRegistration&) = delete;

    // The observer leaves its list now.
    void Reset();
    bool IsActive() const { return fId != 0; }

private:
    template <typename TObserver> friend class TObserverList;
    TObserverRegistration(std::weak_ptr<observer_list_detail::TState> state, uint64_t id)
        : fState(std::move(state)), fId(id) {}

    // Weak: a registration that outlived its list (after the list's assert) touches nothing.
    std::weak_ptr<observer_list_detail::TState> fState;
    uint64_t fId = 0;
};

template <typename TObserver> class TObserverList {
public:
    TObserverList() = default;
    ~TObserverList() { assert(fState->IsEmpty() && "an observer is still registered when its list goes"); }
    TObserverList(const TObserverList&) = delete;
    TObserverList& operator=(const TObserverList&) = delete;

    // Name labels the observer where the owner reports on its observers; an
    // observer is in a list at most once.
    TObserverRegistration Add(TObserver& observer, std::string name = {}) {
        assert(!Contains(observer) && "an observer is added once");
        const uint64_t id = fState->NextId++;
        fState->Entries.push_back({&observer, std::move(name), id});
        return TObserverRegistration(fState, id);
    }

    bool IsEmpty() const { return fState->IsEmpty(); }
    bool Contains(const TObserver& observer) const {
        for (const observer_list_detail::TEntry& entry : fState->Entries)
            if (entry.Observer == &observer)
                return true;
        return false;
    }
    // The names of the observers in the list, in order.
    std::vector<std::string> GetNames() const {
        std::vector<std::string> names;
        for (const observer_list_detail::TEntry& entry : fState->Entries)
            if (entry.Observer)
                names.push_back(entry.Name);
        return names;
    }

    // Calls Call(observer), or Call(observer, name), for every observer in order.
    template <typename TCall> void Notify(TCall&& call) {
        // The state stays while the loop runs, whatever the observers do.
        const std::shared_ptr<observer_list_detail::TState> state = fState;
        ++state->Notifying;
        struct TEnd {
            observer_list_detail::TState& State;
            ~TEnd() {
                --State.Notifying;
                State.Compact();
            }
        } end{*state};
        // Observers added meanwhile hear the next notification.
        const size_t count = state->Entries.size();
        for (size_t i = 0; i < count; ++i) {
            void* observer = state->Entries[i].Observer;
            if (!observer)
                continue;
            if constexpr (std::is_invocable_v<TCall&, TObserver&, const std::string&>) {
                // A copy: an observer added during the call may move the entries.
                const std::string name = state->Entries[i].Name;
                call(*static_cast<TObserver*>(observer), name);
            } else {
                call(*static_cast<TObserver*>(observer));
            }
        }
    }

private:
    std::shared_ptr<observer_list_detail::TState> fState = std::make_shared<observer_list_detail::TState>();
};

} // namespace bh
