#pragma once
// The 38 reclaimable categories in catalogue order (the order of work, of the
// log lines and of the returned rows), each with its caption, detail and
// help text; the help title of every category is its caption.

#include "apps/reclaimable_data_builder.h"
#include "apps/reclaimable_data_types.h"

#include <span>

namespace bh {

struct TReclaimableCategory {
    TReclaimableDataKind Kind;
    const char* Caption;
    const char* Detail;
    const char* HelpText;
};

// Every category, in catalogue order.
std::span<const TReclaimableCategory> GetReclaimableCatalogue();
const TReclaimableCategory& GetReclaimableCategory(TReclaimableDataKind kind);

// A builder carrying the category's texts.
TReclaimableDataBuilderPtr CreateReclaimableDataBuilder(TReclaimableDataKind kind,
                                                        TNameComparison rule = TNameComparison::Exact);

// Categories measured only inside a Windows volume.
bool IsWindowsOnlyReclaimableKind(TReclaimableDataKind kind);

} // namespace bh
