#pragma once
// A tool of the system that keeps running while the test feeds its standard
// input line by line (the sqlite3 shell holding a transaction, flock holding
// a lock). Closing its input ends it; the object waits for it when it goes.

#include <string>
#include <vector>

namespace bh::test {

class FedTool {
public:
    // Starts argv[0] (looked up in PATH); its output goes to /dev/null.
    explicit FedTool(const std::vector<std::string>& argv);
    ~FedTool();
    FedTool(const FedTool&) = delete;
    FedTool& operator=(const FedTool&) = delete;

    bool Started() const { return fPid > 0; }
    void Send(const std::string& text);
    // Closes the input and waits for the exit; the exit code.
    int Finish();

private:
    int fPid = -1;
    int fInput = -1;
};

// Waits up to timeoutMs for the file to exist.
bool WaitForFile(const std::string& path, int timeoutMs = 5000);

} // namespace bh::test
