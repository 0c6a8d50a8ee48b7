#pragma once
// The runner of the clean-ups that an outside tool carries out (npm, pip,
// go, conda, docker, ...): it asks, starts the tool without a time limit
// behind the wait window with the window disabled, reports the exit code
// (with what a routine's run freed in the row's folders, measured before and
// after it) and refreshes as its command says: the refresh of the row's
// policy, which for a tool's row reads the touched folders again and credits
// nothing to the lifetime space savings (the tool freed the space, not us).
// UI thread only.

#include "cleanup/cleanup_command.h"
#include "cleanup/cleanup_kit.h"

#include <memory>

namespace bh {

class TCleanupCommandRunner : public ICleanupCommands {
public:
    // The kit gives everything but the runner itself (its Commands stay empty).
    explicit TCleanupCommandRunner(TCleanupKit kit);
    // A completion still to come releases its wait window and the window only.
    ~TCleanupCommandRunner() override;
    TCleanupCommandRunner(const TCleanupCommandRunner&) = delete;
    TCleanupCommandRunner& operator=(const TCleanupCommandRunner&) = delete;

    // Reads only Entry.ActionData (the row's path list). Returns at once; the
    // result arrives on the UI thread.
    void Run(const TOverviewEntry& entry, TCleanupCommand command);
    // The tool clean-up as a command: its command line names the program and its arguments.
    void RunTool(TToolCleanupCommand tool) override;

private:
    struct TRun;
    // The routine on a pool thread behind the wait window; its result completes the run here.
    void RunRoutine(const std::shared_ptr<TRun>& run);
    void Complete(TRun& run, uint32_t exitCode, const std::string& output);
    void ReportStartFailure(const TRun& run, DWORD errorCode) const;

    TCleanupKit fKit;
    // Completions hold a weak reference to this.
    std::shared_ptr<TCleanupCommandRunner*> fSelf;
};

} // namespace bh
