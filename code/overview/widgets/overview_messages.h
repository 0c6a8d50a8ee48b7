#pragma once
// The private messages the overview controls post to themselves through the
// UI thread (foundation/ui_thread.h): always deferred, dropped when the
// receiver is gone.

#include <cstdint>

namespace bh {

constexpr uint32_t WM_OVERVIEW_APP = 0x8000;
// To a row: wParam the help tip's new pinned state (1 or 0), lParam the
// request's sequence number.
constexpr uint32_t WM_OVERVIEW_ROW_HELP_TOGGLE = WM_OVERVIEW_APP + 0x1A1;
// To a section: apply the held-back update (no parameters).
constexpr uint32_t WM_OVERVIEW_SECTION_APPLY_PENDING = WM_OVERVIEW_APP + 0x1A2;

} // namespace bh
