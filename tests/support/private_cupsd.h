#pragma once
// A CUPS scheduler of the test's own: cupsd from cups-daemon with its
// configuration, spool, state and logs in a temporary folder, listening only
// on a socket there. CUPS_SERVER and CUPS_SERVERROOT point at it for the
// object's life, so the program's CUPS spooler and the lp tools reach it and
// never the system's scheduler. The object stops it by its process id.

#include "support/scoped_env.h"
#include "support/temp_folder.h"

#include <memory>
#include <string>

namespace bh::test {

enum class TJobHold { None, Indefinite };

class PrivateCupsd {
public:
    // Starts the scheduler and waits until it answers; see Problem().
    PrivateCupsd();
    ~PrivateCupsd();
    PrivateCupsd(const PrivateCupsd&) = delete;
    PrivateCupsd& operator=(const PrivateCupsd&) = delete;

    // Why the scheduler is not running ("" while it runs): for a skip message.
    const std::string& Problem() const { return fProblem; }
    bool Running() const { return fProblem.empty(); }

    const std::string& Folder() const { return fFolder.Path(); }
    // The scheduler's RequestRoot.
    std::string SpoolFolder() const { return fFolder / "spool"; }

    // A raw queue printing to /dev/null, enabled and accepting (lpadmin -E).
    bool AddQueue(const std::string& name);
    // Stops printing on the queue; its jobs stay pending (cupsdisable).
    bool DisableQueue(const std::string& name);
    // Submits a job of `bytes` with lp; its id, or 0 when lp failed.
    int SubmitJob(const std::string& queue, const std::string& title, const std::string& bytes,
                  TJobHold hold = TJobHold::None);
    // Submits `count` jobs of `bytes` ("document N") through one connection,
    // much faster than lp; false when one failed.
    bool SubmitJobs(const std::string& queue, int count, const std::string& bytes);
    // Waits up to 10 s until the job is completed (its files stay: PreserveJobFiles).
    bool WaitUntilCompleted(const std::string& queue, int jobId);

    // Ends the scheduler (SIGTERM, then SIGKILL after 5 s) and waits for it.
    void Stop();

private:
    bool Start();

    TempFolder fFolder;
    std::unique_ptr<ScopedEnv> fServer;
    std::unique_ptr<ScopedEnv> fServerRoot;
    int fPid = -1;
    int fSubmitted = 0;
    std::string fProblem;
};

} // namespace bh::test
