#include "foundation/diagnostic_log.h"

#include "platform/file_system.h"
#include "platform/file_time.h"
#include "platform/known_folders.h"
#include "platform/locale_format.h"
#include "platform/thread_id.h"

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

namespace bh {

namespace {

// What may wait for a held writer, paths included; more is lost and counted.
constexpr size_t kWaitingLimit = 4 * 1024 * 1024;

// The process the program runs in. A child forked from it (the tests'
// children that run as another user) has no writer thread and ends without a
// flush: it writes its own lines at the call.
const uint32_t gProgramProcess = GetCurrentProcessId();

bool IsForkedChild() {
    return GetCurrentProcessId() != gProgramProcess;
}

std::string TimeStamp() {
    TSystemTime t = NowLocalSystemTime();
    std::string sep = UserFormatSettings().TimeSeparator;
    char date[32], hh[8], mm[8], ss[16];
    std::snprintf(date, sizeof date, "%04d-%02d-%02d ", t.Year, t.Month, t.Day);
    std::snprintf(hh, sizeof hh, "%02d", t.Hour);
    std::snprintf(mm, sizeof mm, "%02d", t.Minute);
    std::snprintf(ss, sizeof ss, "%02d.%03d", t.Second, t.Millisecond);
    return std::string(date) + hh + sep + mm + sep + ss;
}

// Runs on the writer. The file is held exclusively (flock) for the one
// write; another process holding it makes us lose the text. The log holds
// every path scanned and deleted: its folders and file are the user's alone.
void Append(const std::string& path, const std::string& text) {
    if (text.empty())
        return;
    auto slash = path.rfind('/');
    if (slash != std::string::npos && slash > 0)
        ForcePrivateDirectories(path.substr(0, slash));
    AppendToFileExclusive(path, text, "\xEF\xBB\xBF");
}

// Text of one call, for the file that was the log when it was made.
struct TPendingText {
    std::string Path;
    std::string Text;
};

// Lines that found no room: the first one's stamp and file, and how many.
struct TLoss {
    std::string Stamp;
    std::string Path;
    uint64_t Lines = 0;
    // Calls, as counted by the flushes.
    uint64_t Calls = 0;
};

std::string LossLine(const TLoss& loss) {
    return loss.Stamp + " [DiagnosticLog] " + std::to_string(loss.Lines) +
           (loss.Lines == 1 ? " line was" : " lines were") + " lost while the log could not be written.\r\n";
}

class TDiagnosticLogWriter {
public:
    // Never destroyed: its thread may still write while the process ends,
    // and lines logged from static destructors still find it.
    static TDiagnosticLogWriter& Get() {
        static auto* writer = new TDiagnosticLogWriter;
        return *writer;
    }

    void Add(std::string path, std::string stamp, std::string text, uint64_t lines) {
        if (IsForkedChild()) {
            Append(path, text);
            return;
        }
        {
            std::lock_guard lock(fLock);
            const size_t size = path.size() + text.size();
            // A text larger than the bound still goes when nothing waits. Once
            // lines are lost, so are the next until the writer goes on: the
            // count's line stands where they would have been.
            if (fLoss.Calls > 0 || (!fWaiting.empty() && fWaitingBytes + size > kWaitingLimit)) {
                if (fLoss.Calls == 0) {
                    fLoss.Stamp = std::move(stamp);
                    fLoss.Path = std::move(path);
                }
                fLoss.Lines += lines;
                ++fLoss.Calls;
            } else {
                fWaitingBytes += size;
                fWaiting.push_back({std::move(path), std::move(text)});
            }
            ++fAdded;
            StartWriter();
        }
        fWork.notify_one();
    }

    bool Flush(std::chrono::milliseconds bound) {
        if (IsForkedChild())
            return true;
        std::unique_lock lock(fLock);
        const uint64_t target = fAdded;
        return fDone.wait_for(lock, bound, [&] { return fHandled >= target; });
    }

private:
    TDiagnosticLogWriter() = default;

    // Started with the first line. The thread is left running on purpose
    // (detached, its state never freed): joining it at the process's end
    // could wait for ever on a mount that does not answer.
    void StartWriter() {
        if (fStarted)
            return;
        try {
            std::thread([this] { Run(); }).detach();
            fStarted = true;
        } catch (const std::system_error&) {
            // No thread now: the text waits, and the next line tries again.
        }
    }

    void Run() {
        for (;;) {
            std::vector<TPendingText> taken;
            TLoss loss;
            {
                std::unique_lock lock(fLock);
                fWork.wait(lock, [&] { return !fWaiting.empty() || fLoss.Calls > 0; });
                taken.swap(fWaiting);
                fWaitingBytes = 0;
                loss = std::exchange(fLoss, {});
            }
            Write(taken, loss);
            {
                std::lock_guard lock(fLock);
                fHandled += taken.size() + loss.Calls;
            }
            fDone.notify_all();
        }
    }

    // In order, one append for each run of texts for the same file; the loss
    // came after every text taken with it.
    static void Write(const std::vector<TPendingText>& taken, const TLoss& loss) {
        try {
            std::string text;
            for (size_t i = 0; i < taken.size(); ++i) {
                text += taken[i].Text;
                if (i + 1 == taken.size() || taken[i + 1].Path != taken[i].Path) {
                    if (loss.Lines > 0 && i + 1 == taken.size() && loss.Path == taken[i].Path)
                        text += LossLine(loss);
                    Append(taken[i].Path, text);
                    text.clear();
                }
            }
            if (loss.Lines > 0 && (taken.empty() || loss.Path != taken.back().Path))
                Append(loss.Path, LossLine(loss));
        } catch (const std::exception&) {
            // The log cannot tell of its own failure: the lines are lost, the program goes on.
        }
    }

    std::mutex fLock;
    std::condition_variable fWork;
    std::condition_variable fDone;
    std::vector<TPendingText> fWaiting;
    size_t fWaitingBytes = 0;
    TLoss fLoss;
    // Calls added, and calls written or lost; a flush waits for the second to reach the first.
    uint64_t fAdded = 0;
    uint64_t fHandled = 0;
    bool fStarted = false;
};

void Queue(std::string stamp, std::string text, uint64_t lines) {
    TDiagnosticLogWriter::Get().Add(GetDiagnosticLogPath(), std::move(stamp), std::move(text), lines);
}

} // namespace

std::string GetDiagnosticLogPath() {
    return JoinPath(GetLocalAppDataFolder(), "Tollerbyworks/Brenhavel/Logs/diagnostic.log");
}

std::string GetSavedScansFolder() {
    std::string plural = JoinPath(GetLocalAppDataFolder(), "Tollerbyworks/Vuriridavo");
    if (DirectoryExists(plural))
        return JoinPath(plural, "Scans");
    return JoinPath(JoinPath(GetLocalAppDataFolder(), "Tollerbyworks/Brenhavel"), "Scans");
}

void LogDiagnostic(const std::string& category, const std::string& text) {
    try {
        std::string stamp = TimeStamp();
        std::string line = stamp + " [" + category + "] " + text + "\r\n";
        Queue(std::move(stamp), std::move(line), 1);
    } catch (const std::exception&) {
        // The log cannot tell of its own failure: the line is lost, the caller goes on.
    }
}

void LogDiagnosticBatch(const std::string& category, const std::vector<std::string>& lines) {
    if (lines.empty())
        return;
    try {
        std::string stamp = TimeStamp();
        std::string prefix = stamp + " [" + category + "] ";
        std::string text;
        for (const auto& l : lines)
            text += prefix + l + "\r\n";
        Queue(std::move(stamp), std::move(text), lines.size());
    } catch (const std::exception&) {
        // The log cannot tell of its own failure: the lines are lost, the caller goes on.
    }
}

bool FlushDiagnosticLog(std::chrono::milliseconds bound) {
    return TDiagnosticLogWriter::Get().Flush(bound);
}

} // namespace bh
