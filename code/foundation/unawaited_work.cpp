#include "foundation/unawaited_work.h"

#include "foundation/detached_thread.h"
#include "foundation/ui_thread.h"
#include "platform/mount_threads.h"
#include "platform/thread_pool.h"

#include <algorithm>
#include <cassert>
#include <deque>
#include <optional>
#include <unordered_map>

namespace bh::unawaited_detail {

namespace {

// Everything here lives on the UI thread; a worker only runs a piece's work
// and queues its end back.
class TPieceRunner final : public TPieces, public std::enable_shared_from_this<TPieceRunner> {
public:
    explicit TPieceRunner(TUnawaitedPolicy policy) : fPolicy(policy) {}

    void Start(TPiece piece) override {
        if (fAbandoned)
            return;
        if (fPolicy.Answers == TAnswers::akLatest)
            Overtake();
        if (fPolicy.Place != TWorkPlace::wpMountThread) {
            Launch(std::move(piece));
            return;
        }
        TLane& lane = fLanes[LaneOf(piece)];
        if (lane.Hung) {
            GiveUpLater(std::move(piece));
            return;
        }
        if (!piece.Place.Key.empty())
            for (TWaiting& waiting : lane.Waiting)
                if (waiting.Piece.Place.Key == piece.Place.Key) {
                    waiting.Piece = std::move(piece);
                    waiting.Generation = fGeneration;
                    return;
                }
        if (lane.Busy) {
            const uint64_t id = ++fLastId;
            // Behind a piece overtaken, whose own time no longer counts, it
            // still gives up in time.
            if (fPolicy.AnswerWithinMs > 0)
                GetUiThread()->StartTimer(fPolicy.AnswerWithinMs, true,
                                          [weak = weak_from_this(), place = LaneOf(piece), id] {
                                              if (auto self = weak.lock())
                                                  self->WaitedTooLong(place, id);
                                          });
            lane.Waiting.push_back({std::move(piece), fGeneration, id});
            return;
        }
        Launch(std::move(piece));
    }

    // What runs now answers nothing: it no longer counts as running either;
    // what has not begun on its mount's thread never runs.
    void Overtake() override {
        ++fGeneration;
        for (auto& [id, running] : fRunning)
            if (!running.GivenUp) {
                running.GivenUp = true;
                --fUnanswered;
            }
        for (auto& [place, lane] : fLanes)
            lane.Waiting.clear();
        WithdrawQueued();
    }

    bool IsRunning() const override {
        if (fUnanswered > 0)
            return true;
        for (const auto& [place, lane] : fLanes)
            if (!lane.Waiting.empty())
                return true;
        return false;
    }

    std::vector<std::string> WaitsOn() const override {
        std::vector<std::string> mounts;
        if (fPolicy.Place == TWorkPlace::wpMountThread)
            for (const auto& [id, running] : fRunning)
                if (!running.GivenUp)
                    if (std::string mount = TMountThreads::Get().WaitsOn(running.Ticket); !mount.empty())
                        mounts.push_back(std::move(mount));
        return mounts;
    }

    void Abandon() override {
        fAbandoned = true;
        WithdrawQueued();
        for (const auto& [id, running] : fRunning)
            if (running.Timer)
                GetUiThread()->StopTimer(running.Timer);
        fRunning.clear();
        fLanes.clear();
    }

private:
    struct TRunning {
        TPiece Piece;
        uint64_t Generation = 0;
        TTimerId Timer = 0;
        // wpMountThread: its place in its mount's queue.
        uint64_t Ticket = 0;
        // Answered T{} already: the work's own answer is dropped.
        bool GivenUp = false;
    };
    struct TWaiting {
        TPiece Piece;
        uint64_t Generation = 0;
        uint64_t Id = 0;
    };
    struct TLane {
        std::deque<TWaiting> Waiting;
        // A piece of the place runs (or hangs).
        bool Busy = false;
        // The running piece did not answer in time.
        bool Hung = false;
    };

    static const std::string& LaneOf(const TPiece& piece) {
        return piece.Place.Device.empty() ? piece.Place.Path : piece.Place.Device;
    }

    void Launch(TPiece piece, std::optional<uint64_t> generation = {}) {
        const uint64_t id = ++fLastId;
        TRunning& running = fRunning[id];
        running.Generation = generation.value_or(fGeneration);
        std::function<void(const std::string&)> work = std::move(piece.Work);
        running.Piece = std::move(piece);
        ++fUnanswered;
        if (fPolicy.Place == TWorkPlace::wpMountThread) {
            fLanes[LaneOf(running.Piece)].Busy = true;
            if (fPolicy.AnswerWithinMs > 0)
                running.Timer =
                    GetUiThread()->StartTimer(fPolicy.AnswerWithinMs, true, [weak = weak_from_this(), id] {
                        if (auto self = weak.lock())
                            self->TimedOut(id);
                    });
        }
        auto body = [weak = weak_from_this(), id, ui = GetUiThread(),
                     work = std::move(work)](const std::string& walked) {
            work(walked);
            ui->Queue([weak, id] {
                if (auto self = weak.lock())
                    self->Ended(id);
            });
        };
        try {
            const TUnawaitedPiece& place = running.Piece.Place;
            if (fPolicy.Place == TWorkPlace::wpPool)
                TThreadPool::Default().Run([body = std::move(body), path = place.Path] { body(path); });
            else if (fPolicy.Place == TWorkPlace::wpMountThread) {
                auto guarded = [body = std::move(body)](const std::string& walked) {
                    try {
                        body(walked);
                    } catch (...) {
                        LogDiagnostic("UnawaitedWork", DescribeException(std::current_exception()));
                    }
                };
                running.Ticket =
                    place.Device.empty() && !place.Path.empty()
                        ? TMountThreads::Get().RunOnPath(place.Path, std::move(guarded))
                        : TMountThreads::Get().Run(place.Device, [guarded = std::move(guarded),
                                                                  path = place.Path] { guarded(path); });
            } else
                StartDetachedThread([body = std::move(body), path = place.Path] { body(path); });
        } catch (...) {
            LogDiagnostic("UnawaitedWork", DescribeException(std::current_exception()));
            Ended(id, TEnd::eNeverRan);
        }
    }

    enum class TEnd : uint8_t { eRan, eNeverRan, eWithdrawn };

    // The piece's work returned (or never ran): its answer, and the next piece of its place.
    void Ended(uint64_t id, TEnd end = TEnd::eRan) {
        auto found = fRunning.find(id);
        if (found == fRunning.end())
            return;
        TRunning running = std::move(found->second);
        fRunning.erase(found);
        if (running.Timer)
            GetUiThread()->StopTimer(running.Timer);
        // The answer may end the owner: what follows holds this alive and asks whether it still counts.
        const std::shared_ptr<TPieceRunner> self = shared_from_this();
        if (!running.GivenUp) {
            --fUnanswered;
            if (running.Generation == fGeneration && end != TEnd::eWithdrawn)
                end == TEnd::eRan ? running.Piece.Answer() : running.Piece.GiveUp();
        }
        if (fAbandoned || fPolicy.Place != TWorkPlace::wpMountThread)
            return;
        auto lane = fLanes.find(LaneOf(running.Piece));
        if (lane == fLanes.end())
            return;
        lane->second.Busy = false;
        // A piece withdrawn never ran: the one that hangs, if any, is another's.
        if (end != TEnd::eWithdrawn)
            lane->second.Hung = false;
        if (lane->second.Waiting.empty()) {
            if (!lane->second.Hung)
                fLanes.erase(lane);
            return;
        }
        TWaiting next = std::move(lane->second.Waiting.front());
        lane->second.Waiting.pop_front();
        Launch(std::move(next.Piece), next.Generation);
    }

    // The mount did not answer in time: its pieces give up until it does.
    void TimedOut(uint64_t id) {
        auto found = fRunning.find(id);
        if (found == fRunning.end() || found->second.GivenUp)
            return;
        TRunning& running = found->second;
        running.GivenUp = true;
        running.Timer = 0;
        --fUnanswered;
        TLane& lane = fLanes[LaneOf(running.Piece)];
        lane.Hung = true;
        std::deque<TWaiting> waiting = std::move(lane.Waiting);
        lane.Waiting.clear();
        const std::shared_ptr<TPieceRunner> self = shared_from_this();
        const bool current = running.Generation == fGeneration;
        std::function<void()> giveUp = running.Piece.GiveUp;
        if (current)
            giveUp();
        for (TWaiting& piece : waiting)
            if (!fAbandoned && piece.Generation == fGeneration)
                piece.Piece.GiveUp();
    }

    // A piece still queued when its time ran out: the piece its place runs
    // has not answered for that long either, and the place gives up as when
    // a running piece does.
    void WaitedTooLong(const std::string& place, uint64_t id) {
        if (fAbandoned)
            return;
        auto lane = fLanes.find(place);
        if (lane == fLanes.end() || std::none_of(lane->second.Waiting.begin(), lane->second.Waiting.end(),
                                                 [id](const TWaiting& waiting) { return waiting.Id == id; }))
            return;
        lane->second.Hung = true;
        std::deque<TWaiting> waiting = std::move(lane->second.Waiting);
        lane->second.Waiting.clear();
        const std::shared_ptr<TPieceRunner> self = shared_from_this();
        for (TWaiting& piece : waiting)
            if (!fAbandoned && piece.Generation == fGeneration)
                piece.Piece.GiveUp();
    }

    // The pieces given up that have not begun on their mount's thread go: they never run.
    void WithdrawQueued() {
        if (fPolicy.Place != TWorkPlace::wpMountThread)
            return;
        std::vector<uint64_t> withdrawn;
        for (auto& [id, running] : fRunning) {
            assert(running.GivenUp || fAbandoned);
            if (TMountThreads::Get().Withdraw(running.Ticket))
                withdrawn.push_back(id);
        }
        for (const uint64_t id : withdrawn)
            if (fAbandoned)
                fRunning.erase(id);
            else
                Ended(id, TEnd::eWithdrawn);
    }

    // A piece of a hung mount answers T{}, after the caller's Start returned.
    void GiveUpLater(TPiece piece) {
        ++fUnanswered;
        GetUiThread()->StartTimer(
            0, true, [weak = weak_from_this(), generation = fGeneration, giveUp = std::move(piece.GiveUp)] {
                auto self = weak.lock();
                if (!self || self->fAbandoned)
                    return;
                --self->fUnanswered;
                if (generation == self->fGeneration)
                    giveUp();
            });
    }

    const TUnawaitedPolicy fPolicy;
    std::unordered_map<uint64_t, TRunning> fRunning;
    std::unordered_map<std::string, TLane> fLanes;
    uint64_t fLastId = 0;
    uint64_t fGeneration = 0;
    // Pieces started whose answer (or T{}) was not given yet.
    int64_t fUnanswered = 0;
    bool fAbandoned = false;
};

} // namespace

std::shared_ptr<TPieces> TPieces::Create(TUnawaitedPolicy policy) {
    assert(policy.Place == TWorkPlace::wpMountThread || policy.AnswerWithinMs == 0);
    return std::make_shared<TPieceRunner>(policy);
}

} // namespace bh::unawaited_detail
