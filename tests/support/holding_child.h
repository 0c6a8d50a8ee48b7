#pragma once
// A child process that holds paths the way running programs do: a file open
// on a descriptor, a folder as its working directory and a file mapped into
// its memory (the descriptor of the mapping closed), until it is stopped.

#include <string>

namespace bh::test {

struct HeldByChild {
    std::string OpenFile;      // may be empty
    std::string WorkingFolder; // may be empty
    std::string MappedFile;    // may be empty
    // Set (as root): the child first takes a mount namespace of its own in
    // which BindSource is bound on BindTarget, as a service's private /tmp
    // is, and names what it holds by its paths there.
    std::string BindSource{};
    std::string BindTarget{};
    // The command name the child goes by (comm, at most 15 bytes); empty: the test's.
    std::string Name{};
    // Set (as root): once it holds everything, the child becomes this user,
    // and stays inspectable by that user's processes.
    unsigned Uid = 0;
};

class HoldingChild {
public:
    // Returns once the child holds everything; Started() is false when it failed.
    explicit HoldingChild(const HeldByChild& held);
    ~HoldingChild();
    HoldingChild(const HoldingChild&) = delete;
    HoldingChild& operator=(const HoldingChild&) = delete;

    bool Started() const { return fStarted; }
    int Pid() const { return fPid; }

private:
    int fPid = -1;
    bool fStarted = false;
};

} // namespace bh::test
