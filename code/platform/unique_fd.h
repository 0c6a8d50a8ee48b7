/*
 * Gives a descriptor a single owner: -1 stands for none, and a move leaves -1 in the source so
 * that only the new owner closes it.
 */
#pragma once
// An owned file descriptor, closed when the object goes.

#include <unistd.h>
#include <utility>

namespace bh {

class TUniqueFd {
public:
    TUniqueFd() = default;
    explicit TUniqueFd(int fd) : fFd(fd) {}
    ~TUniqueFd() { Reset(); }
    TUniqueFd(TUniqueFd&& other) noexcept : fFd(std::exchange(other.fFd, -1)) {}
    TUniqueFd& operator=(TUniqueFd&& other) noexcept {
        if (this != &other)
            Reset(std::exchange(other.fFd, -1));
        return *this;
    }
    TUniqueFd(const TUniqueFd&) = delete;
    TUniqueFd& operator=(const TUniqueFd&) = delete;

    int Get() const { return fFd; }
    bool Valid() const { return fFd >= 0; }
    explicit operator bool() const { return Valid(); }
    // Gives the descriptor up without closing it; closing becomes the caller's duty.
    int Release() { return std::exchange(fFd, -1); }
    // Closes what was held before taking fd.
    void Reset(int fd = -1) {
        if (fFd >= 0)
            ::close(fFd);
        fFd = fd;
    }

private:
    int fFd = -1;
};

} // namespace bh
