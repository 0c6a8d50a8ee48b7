#pragma once
// How long the UI thread held itself between two ticks of a 5 ms timer: the
// longest gap between ticks, less what a loaded machine puts in it. The
// kernel tells, per thread (/proc/self/task/*/schedstat), how long a thread
// ran and how long it waited for a processor. Of a gap, the UI thread's own
// wait for a processor never counts; of the time it was blocked, the part
// that other threads of the process waited for a processor meanwhile does not
// count either, nor the time Qt's own pool threads worked (Qt paints a large
// area in parts on its pool and waits for them): a lock held by a thread put
// aside, or a pool thread queued behind other programs, is the machine's load.
// What is left is the thread's own running and its waits on something that
// is not a processor: a timer, a disk, another thread's end. On a quiet
// machine nothing is taken off a wait of the program's own; on a loaded one
// a wait can hide behind the load, never the other way round.
//
// Nor is a page-in a wait of the program's: the first run of a code path, or
// a font's first use, reads the program's, the libraries' or the fonts'
// pages from the system's disk (long, when the page cache went under a
// load). A tick in which the UI thread took a major fault counts its running
// only. A mount's files are never paged in this way: the tests count the
// requests a mount gets from the UI thread apart.

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <unordered_map>

namespace bh::test {

class TUiThreadHolds {
public:
    // Create it on the UI thread; it measures from then on.
    TUiThreadHolds() {
        fUiThread = std::to_string(::gettid());
        fClock.start();
        fLastTickNs = fClock.nsecsElapsed();
        fLast = Read();
        fTimer.setInterval(5);
        QObject::connect(&fTimer, &QTimer::timeout, [this] { Tick(); });
        fTimer.start();
    }

    // The longest hold so far, up to the last tick.
    int64_t LongestMs() const { return fLongestNs / 1'000'000; }
    // Of the holds, the longest time the thread was blocked (a disk, a lock,
    // another thread's end), without its own running.
    int64_t LongestWaitMs() const { return fLongestWaitNs / 1'000'000; }
    // All the time so far, up to the last tick, less what the load put in it:
    // how long a step took that the thread waits out in its event loop.
    int64_t OwnMs() const { return fOwnNs / 1'000'000; }
    // The ticks so far: a test waits for one more after a step, so that the step's hold is counted.
    int Ticks() const { return fTicks; }

private:
    struct TTimes {
        int64_t UiRunning = 0;
        int64_t UiQueued = 0;
        int64_t UiMajorFaults = 0;
        // Of the other threads: their waits for a processor, and the running of Qt's pool.
        int64_t OthersQueued = 0;
        int64_t PoolRunning = 0;
    };
    struct TThread {
        bool QtPool = false;
        int64_t Running = 0;
        int64_t Queued = 0;
    };

    static std::string ReadSmall(const std::string& path, size_t most = 128) {
        std::string text(most, '\0');
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return {};
        const ssize_t n = ::read(fd, text.data(), most);
        ::close(fd);
        text.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return text;
    }

    // Of a thread's stat line: its major faults (the 12th field; the name, in
    // parentheses, may hold spaces).
    static int64_t MajorFaults(const std::string& stat) {
        const auto name = stat.rfind(')');
        if (name == std::string::npos)
            return 0;
        long long faults = 0;
        // After the name: state, ppid, pgrp, session, tty, tpgid, flags, minflt, cminflt, majflt.
        if (std::sscanf(stat.c_str() + name + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %lld", &faults) != 1)
            return 0;
        return faults;
    }

    // The times of every thread there is now; a thread that ended since keeps its last.
    TTimes Read() {
        DIR* tasks = ::opendir("/proc/self/task");
        if (tasks) {
            while (const dirent* entry = ::readdir(tasks)) {
                if (entry->d_name[0] == '.')
                    continue;
                const std::string task = std::string("/proc/self/task/") + entry->d_name;
                auto [thread, added] = fThreads.try_emplace(entry->d_name);
                if (added)
                    thread->second.QtPool = ReadSmall(task + "/comm") == "Thread (pooled)\n";
                long long running = 0;
                long long queued = 0;
                if (std::sscanf(ReadSmall(task + "/schedstat").c_str(), "%lld %lld", &running, &queued) ==
                    2) {
                    thread->second.Running = running;
                    thread->second.Queued = queued;
                }
            }
            ::closedir(tasks);
        }
        TTimes times;
        times.UiMajorFaults = MajorFaults(ReadSmall("/proc/self/task/" + fUiThread + "/stat", 512));
        for (const auto& [id, thread] : fThreads) {
            if (id == fUiThread) {
                times.UiRunning = thread.Running;
                times.UiQueued = thread.Queued;
                continue;
            }
            times.OthersQueued += thread.Queued;
            if (thread.QtPool)
                times.PoolRunning += thread.Running;
        }
        return times;
    }

    void Tick() {
        const int64_t now = fClock.nsecsElapsed();
        const TTimes times = Read();
        const int64_t running = times.UiRunning - fLast.UiRunning;
        const int64_t blocked = (now - fLastTickNs) - running - (times.UiQueued - fLast.UiQueued);
        const int64_t load =
            (times.OthersQueued - fLast.OthersQueued) + (times.PoolRunning - fLast.PoolRunning);
        const bool pagedIn = times.UiMajorFaults != fLast.UiMajorFaults;
        const int64_t wait = pagedIn ? 0 : std::max<int64_t>(0, blocked - load);
        const int64_t hold = running + wait;
        fLongestNs = std::max(fLongestNs, hold);
        fLongestWaitNs = std::max(fLongestWaitNs, wait);
        fOwnNs += hold;
        fLastTickNs = now;
        fLast = times;
        ++fTicks;
    }

    QElapsedTimer fClock;
    QTimer fTimer;
    std::string fUiThread;
    std::unordered_map<std::string, TThread> fThreads;
    TTimes fLast;
    int64_t fLastTickNs = 0;
    int64_t fLongestNs = 0;
    int64_t fLongestWaitNs = 0;
    int64_t fOwnNs = 0;
    int fTicks = 0;
};

} // namespace bh::test
