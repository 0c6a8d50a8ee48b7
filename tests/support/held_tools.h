#pragma once
// Stand-ins for the desktop's programs (xdg-open, xdg-mime, dbus-send ...)
// in a folder the test puts first on PATH. Each run records its program and
// arguments, then waits until the test lets it go, and only then answers as
// it was told. The test lets runs go from the UI thread's own poll
// (ReleaseStarted): a UI thread that waits on a run never lets it go. Such a
// run gives up unanswered after about a minute, so that the waiting window
// carries on and the test fails instead of hanging.

#include <string>
#include <vector>

namespace bh::test {

class HeldTools {
public:
    // The stand-ins and their runs live in `folder` (created; root-owned and
    // closed to others, as a tool that root runs must be).
    explicit HeldTools(const std::string& folder);

    // Adds the stand-in `name`: once let go it prints `output` and ends with `exitCode`.
    void Add(const std::string& name, const std::string& output, int exitCode);
    const std::string& Folder() const { return fFolder; }

    // Lets every run that started so far answer.
    void ReleaseStarted() const;
    // Forgets the runs so far (answered ones: a run still waiting would be lost).
    void ForgetRuns() const;

    struct Run {
        // The program's name and its arguments, joined by " ".
        std::string CommandLine;
        bool Answered = false;
    };
    // Every run so far, sorted by command line.
    std::vector<Run> Runs() const;
    // The command lines of the runs, sorted.
    std::vector<std::string> CommandLines() const;
    bool AllAnswered() const;
    // The runs, one a line, those still unanswered marked so (for failure messages).
    std::string Describe() const;

private:
    std::string fFolder;
    std::string fRuns;
};

} // namespace bh::test
