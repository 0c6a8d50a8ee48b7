#pragma once
// The process-wide closing flag: false at start, cleared when the main window
// is created and set by its real close, never cleared again afterwards.
// Workers read it while the UI thread writes it, so it is atomic.

namespace bh {

bool IsMainWindowClosing();
void SetMainWindowClosing(bool value);

} // namespace bh
