// Reserving and changing feature hints in the user's settings, between
// sessions of one process and between processes, with damaged values.

#include "platform/file_system.h"
#include "platform/registry.h"
#include "support/diagnostic_log_reading.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"
#include "ui/feature_hint_store.h"
#include "ui/feature_hints.h"

#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bh {
namespace {

// Gives each test settings, data and runtime folders of its own through the XDG variables, so the
// user's real hints are neither read nor changed. A process forked by a test inherits the
// variables and therefore shares the same settings.
class FeatureHintsTest : public ::testing::Test {
protected:
    // Declared first because the variables below are built from its path; being destroyed last, it
    // also outlives them.
    test::TempFolder fHome;
    test::ScopedEnv fConfig{"XDG_CONFIG_HOME", fHome / "config"};
    test::ScopedEnv fData{"XDG_DATA_HOME", fHome / "data"};
    test::ScopedEnv fRuntime{"XDG_RUNTIME_DIR", fHome.MakePrivateFolder("runtime")};

    static TRegistryKey HintsKey() {
        TRegistryKey key;
        // Creating opens the key if it exists already, so tests may call this before anything was
        // stored. It is EXPECT and not ASSERT because the latter cannot be used in a function that
        // returns a value.
        EXPECT_EQ(TRegistryKey::Create(HKEY_CURRENT_USER, kFeatureHintsKeyPath, key), ERROR_SUCCESS);
        return key;
    }
    static std::string StoredString(const std::string& name) {
        std::string text;
        HintsKey().GetString(name, text);
        return text;
    }
    static TFeatureHintStates Load() {
        TFeatureHintStates states;
        EXPECT_TRUE(ReadFeatureHintStates(HintsKey(), states));
        return states;
    }
    // Only the save-and-compare and duplicate hints can be offered.
    static TFeatureHintUsage TwoHintsUsage() { return {.NumSearchesRan = 1}; }
    static TFeatureHintContext TwoHintsContext() {
        TFeatureHintContext context;
        // A quarter is exact in binary, so the time can be compared for equality after it was
        // stored and read back.
        context.Now = 46000.25;
        context.ScheduledScansExist = true;
        return context;
    }
};

TEST_F(FeatureHintsTest, AReservationIsStoredWithItsSessionAndTime) {
    TFeatureHintSession session("S-1-22-1-1000");
    // 36 characters are a GUID's 32 hexadecimal digits and four hyphens, without braces.
    ASSERT_EQ(session.GetToken().size(), 36u);
    EXPECT_TRUE(IsFeatureHintSessionToken(session.GetToken()));
    TFeatureHintKind kind = fhLeaveReview;
    ASSERT_TRUE(ReserveNextFeatureHint(session, {}, TwoHintsContext(), false, kind));
    EXPECT_EQ(kind, fhSaveCompare);
    TFeatureHintStates states = Load();
    EXPECT_EQ(states.GetState(fhSaveCompare), fhsDeferred);
    EXPECT_EQ(states.GetReservationToken(fhSaveCompare), session.GetToken());
    EXPECT_EQ(states.GetLastShownAt(fhSaveCompare), 46000.25);
    // The same save also records what the selection found out on its way: the schedule in the
    // context marked schedule-scans used.
    EXPECT_EQ(StoredString("States"), "save-compare=deferred;schedule-scans=used");
    EXPECT_EQ(StoredString("ReservedBy.save-compare"), session.GetToken());
    std::string bytes;
    ASSERT_EQ(HintsKey().GetBinary("LastShown.save-compare", bytes), ERROR_SUCCESS);
    // The time is kept as the eight bytes of a double, not as text.
    EXPECT_EQ(bytes.size(), 8u);
    // This session's own reservation is live: the next reservation takes the next hint.
    ASSERT_TRUE(ReserveNextFeatureHint(session, {}, TwoHintsContext(), false, kind));
    EXPECT_EQ(kind, fhFindDuplicates);
    // Once the hint is acknowledged its reservation goes.
    ASSERT_TRUE(UpdateFeatureHintState(session, fhSaveCompare, fhsAcknowledged));
    TRegValue gone;
    // The value is deleted, not emptied, so no trace of the session stays in the settings.
    EXPECT_EQ(HintsKey().QueryValue("ReservedBy.save-compare", gone), ERROR_FILE_NOT_FOUND);
}

TEST_F(FeatureHintsTest, AnOldDismissalAndAcknowledgingAFinalStateChangeNothingElse) {
    TFeatureHintSession session("S-1-22-1-1000");
    TFeatureHintKind kind = fhLeaveReview;
    // The older dismissal is carried over into the stored states as part of the reservation, which
    // then moves on to the next hint.
    ASSERT_TRUE(ReserveNextFeatureHint(session, {}, TwoHintsContext(), /*legacyDismissed=*/true, kind));
    EXPECT_EQ(kind, fhFindDuplicates);
    EXPECT_EQ(Load().GetState(fhSaveCompare), fhsDismissed);
    // Acknowledging a dismissed hint keeps it dismissed and reports success.
    EXPECT_TRUE(UpdateFeatureHintState(session, fhSaveCompare, fhsAcknowledged));
    EXPECT_EQ(Load().GetState(fhSaveCompare), fhsDismissed);
    // Used is stronger than dismissed and replaces it, whereas acknowledged above did not.
    EXPECT_TRUE(UpdateFeatureHintState(session, fhSaveCompare, fhsUsed));
    EXPECT_EQ(Load().GetState(fhSaveCompare), fhsUsed);
}

TEST_F(FeatureHintsTest, NothingIsReservedWithoutASessionOrWhileTheLockIsHeld) {
    // Without a user id the session gets no token, so a reservation could not be tied to anyone
    // and both calls refuse.
    TFeatureHintSession noUser("");
    EXPECT_EQ(noUser.GetToken(), "");
    TFeatureHintKind kind = fhLeaveReview;
    EXPECT_FALSE(ReserveNextFeatureHint(noUser, {}, TwoHintsContext(), false, kind));
    EXPECT_FALSE(UpdateFeatureHintState(noUser, fhSaveCompare, fhsUsed));

    TFeatureHintSession session("S-1-22-1-1000");
    TNamedLock busy;
    // The lock keeps others out even within one process. Both calls report failure instead of
    // writing without it, and the same reservation succeeds once it is released, so nothing else
    // was in the way.
    ASSERT_EQ(busy.Acquire(session.LockName("FeatureHints"), 0), ERROR_SUCCESS);
    EXPECT_FALSE(ReserveNextFeatureHint(session, {}, TwoHintsContext(), false, kind));
    EXPECT_FALSE(UpdateFeatureHintState(session, fhSaveCompare, fhsUsed));
    busy.Release();
    EXPECT_TRUE(ReserveNextFeatureHint(session, {}, TwoHintsContext(), false, kind));
}

TEST_F(FeatureHintsTest, AValueOfTheWrongTypeIsSkippedAndRewrittenByTheNextSave) {
    TFeatureHintSession session("S-1-22-1-1000");
    {
        // Each value is damaged differently: a number where the token text belongs, text where the
        // binary time belongs, and three bytes where a time needs eight. "States" itself is sound
        // and must still load.
        TRegistryKey key = HintsKey();
        ASSERT_EQ(key.SetString("States", "find-duplicates=dismissed"), ERROR_SUCCESS);
        ASSERT_EQ(key.SetDword("ReservedBy.save-compare", 7), ERROR_SUCCESS);
        ASSERT_EQ(key.SetString("LastShown.find-duplicates", "yesterday"), ERROR_SUCCESS);
        ASSERT_EQ(key.SetBinary("LastShown.search-files", "abc"), ERROR_SUCCESS);
    }
    TFeatureHintStates states = Load();
    EXPECT_EQ(states.GetState(fhFindDuplicates), fhsDismissed);
    EXPECT_EQ(states.GetReservationToken(fhSaveCompare), "");
    EXPECT_EQ(states.GetLastShownAt(fhFindDuplicates), 0);
    const std::string log = test::DiagnosticLogText();
    EXPECT_NE(log.find("Ignored the suggestion value \"ReservedBy.save-compare\""), std::string::npos) << log;

    TFeatureHintKind kind = fhLeaveReview;
    ASSERT_TRUE(ReserveNextFeatureHint(session, {}, TwoHintsContext(), false, kind));
    EXPECT_EQ(kind, fhSaveCompare);
    // The number planted under this name has been replaced by the token, although its type was
    // different.
    EXPECT_EQ(StoredString("ReservedBy.save-compare"), session.GetToken());
    // "States" of another type counts as none and is written anew.
    ASSERT_EQ(HintsKey().SetDword("States", 1), ERROR_SUCCESS);
    ASSERT_TRUE(UpdateFeatureHintState(session, fhSearchFiles, fhsDismissed));
    // The update started from empty states, so the entries stored earlier are gone and only the
    // new one is written.
    EXPECT_EQ(StoredString("States"), "search-files=dismissed");
}

TEST_F(FeatureHintsTest, ATokenOutsideTheTokenFormCountsAsEnded) {
    TFeatureHintSession session("S-1-22-1-1000");
    // A planted lock file under the name the token would give is never consulted.
    TNamedLock planted;
    // The lock is held, so if the token "x" were simply put into a lock name, its session would
    // appear to be alive.
    ASSERT_EQ(planted.Acquire(session.LockName("FeatureHintSession.x"), 0), ERROR_SUCCESS);
    // The last token looks right but has 35 characters, one digit short in its final group.
    for (const char* token :
         {"../x", "x", "", "../../../../tmp/evil", "0F8FAD5B-D9CB-469F-A165-70867728950"}) {
        EXPECT_FALSE(session.IsSessionAlive(token)) << token;
        TRegistryKey key = HintsKey();
        // Written anew in each pass, because the pass before left the hint reserved by this
        // session. With the duplicates hint dismissed and the search and scheduling hints used up,
        // only save-compare can be offered; were its token taken for a living one, the reservation
        // would fail.
        ASSERT_EQ(key.SetString("States", "save-compare=deferred;find-duplicates=dismissed"), ERROR_SUCCESS);
        ASSERT_EQ(key.SetString("ReservedBy.save-compare", token), ERROR_SUCCESS);
        TFeatureHintKind kind = fhLeaveReview;
        ASSERT_TRUE(ReserveNextFeatureHint(session, TwoHintsUsage(), TwoHintsContext(), false, kind))
            << token;
        EXPECT_EQ(kind, fhSaveCompare) << token;
        EXPECT_EQ(StoredString("ReservedBy.save-compare"), session.GetToken()) << token;
    }
    EXPECT_TRUE(session.IsSessionAlive(session.GetToken()));
    std::string lower = session.GetToken();
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Hexadecimal digits are the same in either case, so a token stored in lower case still finds
    // its session.
    EXPECT_TRUE(session.IsSessionAlive(lower));
}

// Another instance of the program: a forked process with a session of its
// own that reserves one hint, reports it and keeps running until killed.
class OtherInstance {
public:
    // Returns only once the child has written its answer or ended, so the child's reservation is
    // already stored when the test goes on.
    OtherInstance() {
        int ends[2];
        if (::pipe(ends) != 0)
            return;
        fPid = ::fork();
        if (fPid == 0) {
            ::close(ends[0]);
            // Created after the fork, so the session belongs to the child and ends with it. The
            // parent never holds any part of it.
            TFeatureHintSession session("S-1-22-1-1000");
            TFeatureHintKind kind = fhLeaveReview;
            TFeatureHintContext context;
            context.ScheduledScansExist = true;
            char answer = ReserveNextFeatureHint(session, {.NumSearchesRan = 1}, context, false, kind)
                              ? static_cast<char>('0' + kind)
                              : 'n';
            (void)!::write(ends[1], &answer, 1);
            ::pause();
            ::_exit(0);
        }
        ::close(ends[1]);
        // The parent has closed its own writing end, so a child that dies early gives end of file
        // and not an endless wait. That, like a failed pipe or fork, leaves 0, which matches no
        // digit and not 'n' either.
        if (fPid > 0 && ::read(ends[0], &fAnswer, 1) != 1)
            fAnswer = 0;
        ::close(ends[0]);
    }
    ~OtherInstance() { Kill(); }
    // SIGKILL gives the child no chance to tidy up, so its session must be recognised as ended
    // from the outside. Waiting for it makes sure that the process is really gone before the test
    // continues.
    void Kill() {
        if (fPid <= 0)
            return;
        ::kill(fPid, SIGKILL);
        ::waitpid(fPid, nullptr, 0);
        // Makes the later call from the destructor do nothing; the system may have given the old
        // process id to another process by then.
        fPid = -1;
    }
    // The digit of the kind reserved, 'n' for none.
    char Answer() const { return fAnswer; }

private:
    pid_t fPid = -1;
    char fAnswer = 0;
};

// Only two hints can be offered here. The child takes save-compare and this process
// find-duplicates, so the third session is refused while both are alive. After the kill the stored
// token of save-compare belongs to nobody living, and the third session takes the hint over under
// its own token.
TEST_F(FeatureHintsTest, TwoInstancesReserveDifferentHintsAndAKilledOnesHintGoesToTheNextSession) {
    OtherInstance other;
    ASSERT_EQ(other.Answer(), '0' + fhSaveCompare);
    TFeatureHintSession mine("S-1-22-1-1000");
    TFeatureHintKind kind = fhLeaveReview;
    ASSERT_TRUE(ReserveNextFeatureHint(mine, TwoHintsUsage(), TwoHintsContext(), false, kind));
    EXPECT_EQ(kind, fhFindDuplicates);
    // While both run, a third session gets nothing.
    TFeatureHintSession third("S-1-22-1-1000");
    EXPECT_FALSE(ReserveNextFeatureHint(third, TwoHintsUsage(), TwoHintsContext(), false, kind));
    other.Kill();
    ASSERT_TRUE(ReserveNextFeatureHint(third, TwoHintsUsage(), TwoHintsContext(), false, kind));
    EXPECT_EQ(kind, fhSaveCompare);
    EXPECT_EQ(Load().GetReservationToken(fhSaveCompare), third.GetToken());
}

} // namespace
} // namespace bh
