#pragma once
// A progress window whose operation has shown no progress for a few seconds
// names the mount of what it works on, which does not answer; once named it
// stays until the worker writes that line again, and the next step that
// shows no progress for a few seconds is named again. UI thread only.

#include <string>

namespace bh {

class TProgressDialog;

// From now on, for as long as the dialog's window is shown.
void NameUnansweredMountWhenStill(TProgressDialog& dialog, const std::string& path);

} // namespace bh
