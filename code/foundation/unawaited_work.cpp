#include "foundation/unawaited_work.h"

#include "foundation/detached_thread.h"
#include "foundation/ui_thread.h"
#include "platform/mount_threads.h"
#include "platform/thread_pool.h"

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
        if (fPolicy.Place != TWorkPlace::wpPerDevice) {
            Launch(std::move(piece));
            return;
        }
        TLane& lane = fLanes[piece.Place.Device];
        if (lane.Hung) {
            GiveUpLater(std::move(piece));
            return;
        }
        if (!piece.Place.Key.empty())
            for (TWaiting& waiting : lane.Waiting)
                if (waiting.Piece.Place.Key == piece.Place.Key) {
                    waiting = {std::move(piece), fGeneration};
                    return;
                }
        if (lane.Busy) {
            lane.Waiting.push_back({std::move(piece), fGeneration});
            return;
        }
        Launch(std::move(piece));
    }

    // What runs now answers nothing: it no longer counts as running either;
    // what has not begun on its device's thread never runs.
    void Overtake() override {
        ++fGeneration;
        for (auto& [id, running] : fRunning)
            if (!running.GivenUp) {
                running.GivenUp = true;
                --fUnanswered;
            }
        WithdrawQueued();
    }

    bool IsRunning() const override {
        if (fUnanswered > 0)
            return true;
        for (const auto& [device, lane] : fLanes)
            if (!lane.Waiting.empty())
                return true;
        return false;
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
        // wpDeviceThread: its place in its device's queue.
        uint64_t Ticket = 0;
        // Answered T{} already: the work's own answer is dropped.
        bool GivenUp = false;
    };
    struct TWaiting {
        TPiece Piece;
        uint64_t Generation = 0;
    };
    struct TLane {
        std::deque<TWaiting> Waiting;
        // A piece of the device runs (or hangs).
        bool Busy = false;
        // The running piece did not answer in time.
        bool Hung = false;
    };

    void Launch(TPiece piece, std::optional<uint64_t> generation = {}) {
        const uint64_t id = ++fLastId;
        TRunning& running = fRunning[id];
        running.Generation = generation.value_or(fGeneration);
        std::function<void()> work = std::move(piece.Work);
        running.Piece = std::move(piece);
        ++fUnanswered;
        if (fPolicy.Place == TWorkPlace::wpPerDevice) {
            fLanes[running.Piece.Place.Device].Busy = true;
            if (fPolicy.AnswerWithinMs > 0)
                running.Timer =
                    GetUiThread()->StartTimer(fPolicy.AnswerWithinMs, true, [weak = weak_from_this(), id] {
                        if (auto self = weak.lock())
                            self->TimedOut(id);
                    });
        }
        auto body = [weak = weak_from_this(), id, ui = GetUiThread(), work = std::move(work)] {
            work();
            ui->Queue([weak, id] {
                if (auto self = weak.lock())
                    self->Ended(id);
            });
        };
        try {
            if (fPolicy.Place == TWorkPlace::wpPool)
                TThreadPool::Default().Run(std::move(body));
            else if (fPolicy.Place == TWorkPlace::wpDeviceThread)
                running.Ticket =
                    TMountThreads::Get().Run(running.Piece.Place.Device, [body = std::move(body)] {
                        try {
                            body();
                        } catch (...) {
                            LogDiagnostic("UnawaitedWork", DescribeException(std::current_exception()));
                        }
                    });
            else
                StartDetachedThread(std::move(body));
        } catch (...) {
            LogDiagnostic("UnawaitedWork", DescribeException(std::current_exception()));
            Ended(id, TEnd::eNeverRan);
        }
    }

    enum class TEnd : uint8_t { eRan, eNeverRan };

    // The piece's work returned (or never ran): its answer, and the next piece of its device.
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
            if (running.Generation == fGeneration)
                end == TEnd::eRan ? running.Piece.Answer() : running.Piece.GiveUp();
        }
        if (fAbandoned || fPolicy.Place != TWorkPlace::wpPerDevice)
            return;
        auto lane = fLanes.find(running.Piece.Place.Device);
        if (lane == fLanes.end())
            return;
        lane->second.Busy = false;
        lane->second.Hung = false;
        if (lane->second.Waiting.empty()) {
            fLanes.erase(lane);
            return;
        }
        TWaiting next = std::move(lane->second.Waiting.front());
        lane->second.Waiting.pop_front();
        Launch(std::move(next.Piece), next.Generation);
    }

    // The device did not answer in time: its pieces give up until it does.
    void TimedOut(uint64_t id) {
        auto found = fRunning.find(id);
        if (found == fRunning.end() || found->second.GivenUp)
            return;
        TRunning& running = found->second;
        running.GivenUp = true;
        running.Timer = 0;
        --fUnanswered;
        TLane& lane = fLanes[running.Piece.Place.Device];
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

    // The pieces that have not begun on their device's thread go: they never run.
    void WithdrawQueued() {
        if (fPolicy.Place != TWorkPlace::wpDeviceThread)
            return;
        for (auto running = fRunning.begin(); running != fRunning.end();) {
            assert(running->second.GivenUp || fAbandoned);
            if (TMountThreads::Get().Withdraw(running->second.Piece.Place.Device, running->second.Ticket))
                running = fRunning.erase(running);
            else
                ++running;
        }
    }

    // A piece of a hung device answers T{}, after the caller's Start returned.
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
    assert(policy.Place == TWorkPlace::wpPerDevice || policy.AnswerWithinMs == 0);
    return std::make_shared<TPieceRunner>(policy);
}

} // namespace bh::unawaited_detail
