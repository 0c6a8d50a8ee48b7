#pragma once
// SIGTERM (systemd stopping a unit) and SIGINT (Ctrl+C) as a request to stop
// that a windowless run asks for, instead of ending the process at once.

namespace bh {

// Installs the handlers; from then on the signals only set the request.
void InstallTerminationSignalHandlers();
bool IsTerminationRequested();
// Sets or clears the request as the signals would (tests).
void SetTerminationRequested(bool requested);

} // namespace bh
