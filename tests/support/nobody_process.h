#pragma once
// A process of the user nobody (65534) that runs beside the test: the other
// user of a race against a folder that user owns. The body runs until the
// process is stopped; it talks to the test through two one-byte channels.

#include <functional>

namespace bh::test {

class TNobodyProcess {
public:
    // What the body may do: tell the test something happened, and wait for
    // the test's go (false once the test has gone).
    struct TChannel {
        int SignalFd = -1;
        int GoFd = -1;
        void Signal() const;
        bool WaitForGo() const;
    };

    // Forks, switches the child to user and group nobody (when running as
    // root) and runs body there; the body should do only system calls.
    explicit TNobodyProcess(const std::function<void(const TChannel&)>& body);
    ~TNobodyProcess();
    TNobodyProcess(const TNobodyProcess&) = delete;
    TNobodyProcess& operator=(const TNobodyProcess&) = delete;

    // Waits up to timeoutMs for the body's next signal.
    bool WaitForSignal(int timeoutMs) const;
    // Lets the body's WaitForGo return once.
    void Go() const;
    // Ends the process and waits for it.
    void Stop();

private:
    int fPid = -1;
    int fSignalRead = -1;
    int fGoWrite = -1;
};

} // namespace bh::test
