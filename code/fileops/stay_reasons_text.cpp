/*
 * Turns the counts gathered for items that stayed into sentences, one for each cause that applies,
 * in a fixed order: held entries, kinds of entry left out, changes, the limits on a listing,
 * cancelling, and last the failures. It works from the counts alone and looks nothing up on disk.
 */
#include "fileops/stay_reasons_text.h"

#include "fileops/held_items_text.h"
#include "foundation/size_format.h"
#include "platform/win32_error.h"

namespace bh {

std::vector<std::string> FormatStayReasons(const TStayedItems& stayed) {
    std::vector<std::string> reasons;
    if (stayed.Held > 0)
        reasons.push_back(FormatHeldItemsReason(stayed.Held, stayed.Holders));
    // Each kind of entry left out below an item its own sentence.
    static constexpr struct {
        // A kind without a row here gets no sentence, so a new kind that users should hear about
        // needs one. The rows also set the order of the sentences.
        TUntaken Kind;
        const char* One;  // what one item holds
        const char* Many; // what items hold
    } kHolding[] = {
        {TUntaken::utOtherUser, "entries of another user", "entries of other users"},
        {TUntaken::utSocket, "a socket", "sockets"},
        {TUntaken::utFifo, "a FIFO", "FIFOs"},
        {TUntaken::utDevice, "a device", "devices"},
        {TUntaken::utUnreadable, "entries that could not be read", "entries that could not be read"},
        {TUntaken::utChanged, "entries changed after it was listed",
         "entries changed after they were listed"},
    };
    // The count is of items, not of the entries inside them: 1 for utSocket picks "a socket", 3
    // picks "sockets". One item may hold several entries, which is why One can itself be a plural.
    for (const auto& holding : kHolding)
        if (const int64_t items = stayed.Holding.Of(holding.Kind); items > 0)
            reasons.push_back(FormatCountOf(items, "item holds", "items hold") + " " +
                              (items == 1 ? holding.One : holding.Many) + " and " + StaysOf(items) + ".");
    if (stayed.Changed > 0)
        reasons.push_back(FormatCountOf(stayed.Changed, "item", "items") + " changed after " +
                          (stayed.Changed == 1 ? "it was" : "they were") + " listed and " +
                          StaysOf(stayed.Changed) + ".");
    if (stayed.TooLarge > 0)
        reasons.push_back(FormatCountOf(stayed.TooLarge, "item holds", "items hold") +
                          " more entries than Brenhavel lists for one cleanup and " +
                          StaysOf(stayed.TooLarge) + ".");
    if (stayed.BeyondListing > 0)
        reasons.push_back(FormatCountOf(stayed.BeyondListing, "item is", "items are") +
                          " more than Brenhavel lists for one cleanup and " + StaysOf(stayed.BeyondListing) +
                          ".");
    if (stayed.Cancelled > 0)
        reasons.push_back(FormatCountOf(stayed.Cancelled, "item was", "items were") +
                          " not reached before the cleanup was cancelled and " + StaysOf(stayed.Cancelled) +
                          ".");
    // Each cause its own sentence: one reason is not given for items that failed for another.
    for (const TFailedItems& failed : stayed.Failed)
        reasons.push_back(FormatCountOf(failed.Items, "item", "items") + " could not be removed: " +
                          DescribeFailureCause(HResultFromWin32(failed.Error), failed.Detail));
    // Empty when every count is zero and Failed has no element. Failed is not tested for zero
    // counts: each of its elements gives a sentence.
    return reasons;
}

} // namespace bh
