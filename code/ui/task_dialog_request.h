#pragma once
// A question with command links (a task dialog): what the window asks, and
// what the user chose. Shown by ShowTaskDialog; window tests answer it themselves.

#include <cstdint>
#include <string>
#include <vector>

namespace bh {

enum class TTaskDialogIcon : uint8_t { tdiNone, tdiInformation, tdiWarning, tdiError };

struct TTaskDialogCommandLink {
    std::string Caption;
    std::string Note; // lines separated by CR LF
};

struct TTaskDialogRequest {
    std::string Caption; // the window title
    std::string Title;   // the main instruction
    std::string Text;    // lines separated by CR LF
    TTaskDialogIcon Icon = TTaskDialogIcon::tdiNone;
    std::vector<TTaskDialogCommandLink> CommandLinks;
    std::string VerificationText; // a check box when not empty
    // Further information under its heading, shown unfolded.
    std::string ExpandedControlText;
    std::string ExpandedInformation;
};

struct TTaskDialogResult {
    int32_t CommandLink = -1; // the index of the link chosen; -1 when closed without one
    bool VerificationChecked = false;
};

} // namespace bh
