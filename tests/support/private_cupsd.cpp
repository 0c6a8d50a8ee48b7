/*
 * Runs a cupsd from a temporary folder and drives it with the lp tools and libcups. The
 * constructor checks the requirements and then calls Start, which writes the configuration, points
 * the environment at the new socket, forks the scheduler and polls until the socket accepts a
 * connection. A failure on that way leaves its reason in fProblem, so callers look there before
 * they add queues or submit jobs. Queues must exist before jobs are sent to them.
 */
#include "support/private_cupsd.h"

#include "support/run_tool.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <cups/cups.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace bh::test {

namespace {

constexpr const char* kCupsd = "/usr/sbin/cupsd";

// A successful connect shows that a process is listening, which the mere presence of the socket
// file would not.
bool CanConnect(const std::string& socketPath) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The struct is zeroed and its last byte is never written, so the path stays terminated.
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

std::string Tail(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    std::string all = text.str();
    // Only the last 2000 bytes go into the problem text. A log that was never created reads as
    // empty.
    return all.size() > 2000 ? all.substr(all.size() - 2000) : all;
}

} // namespace

PrivateCupsd::PrivateCupsd() {
    if (::access(kCupsd, X_OK) != 0) {
        fProblem = "cupsd is not installed (cups-daemon)";
        return;
    }
    if (::geteuid() != 0) {
        fProblem = "a private cupsd needs root";
        return;
    }
    Start();
}

PrivateCupsd::~PrivateCupsd() {
    Stop();
}

bool PrivateCupsd::Start() {
    const std::string root = fFolder.Path();
    // cupsd hands the spool to the lp user: the folders on the way must be passable.
    ::chmod(root.c_str(), 0755);
    for (const char* folder : {"spool", "tmp", "cache", "state", "log"})
        fFolder.MakeFolder(folder);
    const std::string socket = fFolder / "cups.sock";
    fFolder.WriteFile("cups-files.conf", "User lp\nGroup lp\nSystemGroup root\nFileDevice Yes\n"
                                         "ServerRoot " +
                                             root + "\nRequestRoot " + root +
                                             "/spool\n"
                                             "TempDir " +
                                             root + "/tmp\nCacheDir " + root +
                                             "/cache\n"
                                             "StateDir " +
                                             root + "/state\nAccessLog " + root +
                                             "/log/access_log\n"
                                             "ErrorLog " +
                                             root + "/log/error_log\nPageLog " + root +
                                             "/log/page_log\n"
                                             "Printcap " +
                                             root + "/printcap\n");
    // WaitUntilCompleted depends on PreserveJobHistory: it finds a finished job in the scheduler's
    // list of completed ones. MaxJobs 0 sets no limit on how many jobs are kept.
    fFolder.WriteFile("cupsd.conf", "Listen " + socket +
                                        "\nLogLevel warn\nDefaultAuthType None\n"
                                        "PreserveJobFiles Yes\nPreserveJobHistory Yes\nMaxJobs 0\n"
                                        "Browsing No\nWebInterface No\n"
                                        "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                                        "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n"
                                        "</Policy>\n");
    // Both variables are members, so they outlast this call and also reach the tools that later
    // methods run.
    fServer = std::make_unique<ScopedEnv>("CUPS_SERVER", socket);
    fServerRoot = std::make_unique<ScopedEnv>("CUPS_SERVERROOT", root);
    // The paths are put together before the fork, so the child only passes finished strings to
    // system calls.
    const std::string filesConf = fFolder / "cups-files.conf";
    const std::string conf = fFolder / "cupsd.conf";
    const std::string output = fFolder / "log/cupsd.out";
    fPid = ::fork();
    if (fPid == 0) {
        // The scheduler goes with the test program, also when that one crashes.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, 1);
        ::dup2(out, 2);
        ::execl(kCupsd, kCupsd, "-f", "-c", conf.c_str(), "-s", filesConf.c_str(), nullptr);
        ::_exit(127);
    }
    if (fPid < 0) {
        fProblem = std::string("fork failed: ") + std::strerror(errno);
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // An early end, such as exit code 127 when exec fails, is noticed here instead of after
        // the full 15 s. This call has already reaped the child, so fPid is cleared to keep Stop
        // from signalling that number.
        if (::waitpid(fPid, &status, WNOHANG) == fPid) {
            fPid = -1;
            fProblem = "cupsd ended at start: " + Tail(output) + Tail(fFolder / "log/error_log");
            return false;
        }
        if (CanConnect(socket))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    fProblem = "cupsd did not answer within 15 s: " + Tail(output);
    Stop();
    return false;
}

void PrivateCupsd::Stop() {
    if (fPid <= 0)
        return;
    ::kill(fPid, SIGTERM);
    // WNOHANG returns 0 while the scheduler still runs, so 500 looks 10 ms apart give it about 5 s
    // to shut down. After SIGKILL the wait may block, as the process cannot refuse to end.
    for (int i = 0; i < 500; ++i) {
        if (::waitpid(fPid, nullptr, WNOHANG) == fPid) {
            fPid = -1;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(fPid, SIGKILL);
    ::waitpid(fPid, nullptr, 0);
    fPid = -1;
}

bool PrivateCupsd::AddQueue(const std::string& name) {
    // The place of -E matters: after -p it enables the queue and accepts jobs, before it lpadmin
    // would take it as a request for encryption.
    return RunTool({"lpadmin", "-p", name, "-E", "-v", "file:/dev/null", "-m", "raw"}).ExitCode == 0;
}

bool PrivateCupsd::DisableQueue(const std::string& name) {
    return RunTool({"cupsdisable", name}).ExitCode == 0;
}

int PrivateCupsd::SubmitJob(const std::string& queue, const std::string& title, const std::string& bytes,
                            TJobHold hold) {
    // The counter is raised first and shared with SubmitJobs, so each submission gets a document
    // file of its own, starting with documents/1.
    const std::string file = fFolder.WriteFile("documents/" + std::to_string(++fSubmitted), bytes);
    std::vector<std::string> argv = {"lp", "-d", queue, "-t", title};
    if (hold == TJobHold::Indefinite)
        argv.insert(argv.end(), {"-H", "hold"});
    argv.push_back(file);
    const ToolResult result = RunTool(argv);
    // "request id is QUEUE-7 (1 file(s))"
    const std::string marker = "request id is " + queue + "-";
    // For the line above, the marker ends just before "7 (1 file(s))"; atoi stops at the space and
    // gives 7.
    const size_t at = result.Output.find(marker);
    if (result.ExitCode != 0 || at == std::string::npos)
        return 0;
    return std::atoi(result.Output.c_str() + at + marker.size());
}

bool PrivateCupsd::SubmitJobs(const std::string& queue, int count, const std::string& bytes) {
    // All the jobs are printed from this one file; only their titles differ.
    const std::string file = fFolder.WriteFile("documents/" + std::to_string(++fSubmitted), bytes);
    // Not cupsServer(): libcups keeps its first answer for the thread.
    const std::string socket = fFolder / "cups.sock";
    http_t* http =
        httpConnect2(socket.c_str(), 0, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED, 1, 5000, nullptr);
    if (!http)
        return false;
    bool ok = true;
    for (int i = 0; i < count && ok; ++i) {
        const std::string title = "document " + std::to_string(i);
        // cupsPrintFile2 returns the job id, or 0 on an error. The first error ends the loop, and
        // jobs sent before it stay submitted.
        ok = cupsPrintFile2(http, queue.c_str(), file.c_str(), title.c_str(), 0, nullptr) > 0;
    }
    httpClose(http);
    return ok;
}

bool PrivateCupsd::WaitUntilCompleted(const std::string& queue, int jobId) {
    // The space at the end keeps job 1 from matching job 12: "office-1 " is not found in
    // "office-12 ".
    const std::string name = queue + "-" + std::to_string(jobId) + " ";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        // The deadline is looked at between runs of lpstat, so a slow run can stretch the wait
        // past 10 s.
        if (RunTool({"lpstat", "-W", "completed", "-o", queue}).Output.find(name) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

} // namespace bh::test
