// The serialised hint states: what a stored text loads as, and how the
// states are written back.

#include "ui/feature_hint_states.h"
#include "ui/feature_hint_types.h"

#include <gtest/gtest.h>

namespace bh {
namespace {

// Of two entries for the same hint the later one wins, even when it sets the hint back to unseen.
// State words are read in any case, unlike ids, and quotes around an entry are taken off.
TEST(FeatureHintStatesTest, LoadsOnlyWellFormedEntriesOfKnownStates) {
    struct Case {
        const char* Serialized;
        TFeatureHintState SaveCompare;
        TFeatureHintState SearchFiles;
    } cases[] = {
        // The example: an entry without id, one without "=", one of an unknown state.
        {"save-compare=Used;=dismissed;bogus;search-files=maybe", fhsUsed, fhsUnseen},
        {"", fhsUnseen, fhsUnseen},
        {"search-files=deferred;search-files=ACKNOWLEDGED", fhsUnseen, fhsAcknowledged},
        {"save-compare=dismissed;save-compare=unseen", fhsUnseen, fhsUnseen},
        {"\"save-compare=used\";\"search-files=dismissed\"", fhsUsed, fhsDismissed},
        {";;save-compare=deferred;", fhsDeferred, fhsUnseen},
        {"Save-Compare=used", fhsUnseen, fhsUnseen}, // ids compare exactly
    };
    for (const Case& c : cases) {
        TFeatureHintStates states(c.Serialized);
        EXPECT_EQ(states.GetState(fhSaveCompare), c.SaveCompare) << c.Serialized;
        EXPECT_EQ(states.GetState(fhSearchFiles), c.SearchFiles) << c.Serialized;
        EXPECT_EQ(states.GetState(fhFindDuplicates), fhsUnseen) << c.Serialized;
    }
    // Entries that could not be read are not carried along, and the state is written in lower case
    // however it was stored.
    EXPECT_EQ(TFeatureHintStates("save-compare=Used;=dismissed;bogus;search-files=maybe").Serialize(),
              "save-compare=used");
}

TEST(FeatureHintStatesTest, WritesEntriesInCaseInsensitiveOrderAndKeepsUnknownIds) {
    // An id this program does not know survives with its spelling. It comes last because case is
    // ignored in sorting; by plain character codes the capital Z would come before the lower-case
    // ids.
    TFeatureHintStates states("Zeta=used");
    states.SetState(fhSaveCompare, fhsDeferred);
    states.SetState(fhFindDuplicates, fhsAcknowledged);
    states.SetState(fhSearchFiles, fhsUsed);
    // Unseen is the state of a hint without an entry, so going back to it removes the entry: the
    // text below has none for search-files.
    states.SetState(fhSearchFiles, fhsUnseen);
    EXPECT_EQ(states.Serialize(), "find-duplicates=acknowledged;save-compare=deferred;Zeta=used");
    // Quoted entries come back as they went in.
    TFeatureHintStates odd("\"a;b=used\"");
    // The quotes keep the semicolon inside the id. Written without them, the entry would split
    // into "a" and "b=used" when loaded again.
    EXPECT_EQ(odd.Serialize(), "\"a;b=used\"");
}

TEST(FeatureHintStatesTest, OnlyADeferredHintKeepsItsReservation) {
    TFeatureHintStates states;
    states.SetState(fhSaveCompare, fhsDeferred);
    states.SetReservationToken(fhSaveCompare, "TOKEN");
    states.SetLastShownAt(fhSaveCompare, 45000.5);
    // Deferring a hint that is already deferred must not lose its token; the change to another
    // state below does clear it. The time of the last showing is independent of the state and
    // survives both.
    states.SetState(fhSaveCompare, fhsDeferred);
    EXPECT_EQ(states.GetReservationToken(fhSaveCompare), "TOKEN");
    states.SetState(fhSaveCompare, fhsAcknowledged);
    EXPECT_EQ(states.GetReservationToken(fhSaveCompare), "");
    EXPECT_EQ(states.GetLastShownAt(fhSaveCompare), 45000.5);
    states.SetLastShownAt(fhSaveCompare, 0);
    EXPECT_EQ(states.GetLastShownAt(fhSaveCompare), 0);
}

TEST(FeatureHintStatesTest, TheSaveAndCompareHintAloneTakesExtraText) {
    EXPECT_EQ(GetFeatureHintMessage(fhSearchFiles, "x"), GetFeatureHintDefinition(fhSearchFiles).MessageText);
    // Extra text of blanks only counts as none, so no trailing space is added. Other text is
    // trimmed and joined to the message by one space.
    EXPECT_EQ(GetFeatureHintMessage(fhSaveCompare, "  "),
              GetFeatureHintDefinition(fhSaveCompare).MessageText);
    EXPECT_EQ(GetFeatureHintMessage(fhSaveCompare, " Snapshots are off. "),
              std::string(GetFeatureHintDefinition(fhSaveCompare).MessageText) + " Snapshots are off.");
    // Ids are also the keys in the stored text, so renaming one would make the state users already
    // have unreadable for that hint.
    EXPECT_STREQ(GetFeatureHintDefinition(fhLeaveReview).Id, "leave-review");
    EXPECT_STREQ(GetFeatureHintDefinition(fhScheduleScans).ActionCaption, "Schedule Scans");
}

} // namespace
} // namespace bh
