#pragma once
// A home of its own for the tests that run tools: the tools run only when
// we are not root, so the checks run in a forked child that has dropped to
// user nobody (65534) when the tests run as root, with HOME, the XDG
// folders and TMPDIR below a temporary home and PATH set.

#include "support/temp_folder.h"

#include <functional>
#include <string>

namespace bh::test {

class ToolUserHome {
public:
    ToolUserHome();

    const std::string& Home() const { return fHome; }
    const std::string& Bin() const { return fBin; }
    std::string operator/(const std::string& relative) const { return fHome + "/" + relative; }
    TempFolder& Folder() { return fFolder; }

    // A shell script in Bin(), executable.
    std::string WriteTool(const std::string& name, const std::string& script) const;

    // Runs `body` in the child and returns true when its checks passed
    // (a failed EXPECT in the child counts). `path` defaults to Bin()
    // followed by the system's folders.
    bool Run(const std::function<void()>& body, const std::string& path = "") const;

private:
    TempFolder fFolder;
    std::string fHome;
    std::string fBin;
};

// The process is gone or a zombie nobody reaped yet, within `limitMs`
// (a killed process takes a moment to end).
bool ProcessEnded(int pid, int limitMs = 3000);

} // namespace bh::test
