#pragma once
// A file system that hangs the way a dead network mount does, only where the
// test says: a FUSE file system of one empty folder, served by a thread of
// the test, whose space (statfs) answers at once until Hold, and from then on
// only once the test lets the waiting questions go (Release, from the UI
// thread's poll: a UI thread that waits on one never lets it go). A question
// not let go within a minute is answered anyway and counted as given up, so
// that a waiting window carries on and the test fails instead of hanging.
// Mounting needs root and /dev/fuse; Mounted() says whether it worked.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace bh::test {

class HeldStatfsMount {
public:
    explicit HeldStatfsMount(const std::string& target);
    // Unmounts and ends the serving thread.
    ~HeldStatfsMount();
    HeldStatfsMount(const HeldStatfsMount&) = delete;
    HeldStatfsMount& operator=(const HeldStatfsMount&) = delete;

    bool Mounted() const;

    // The space it reports, in 4 KiB blocks: free to users, and all blocks.
    void SetSpace(uint64_t totalBlocks, uint64_t freeBlocks);
    static constexpr uint64_t kBlockSize = 4096;

    // From now on every space question waits for Release.
    void Hold();
    // Lets every question that waits answer.
    void Release();

    // Questions answered after a Release, and those that gave up waiting.
    int32_t GetReleased() const;
    int32_t GetGivenUp() const;

    struct TServer;

private:
    std::unique_ptr<TServer> fServer;
};

} // namespace bh::test
