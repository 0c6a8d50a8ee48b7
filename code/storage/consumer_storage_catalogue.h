#pragma once
// The 55 categories of the storage analysis: the texts of each row (caption,
// detail, help title, help text), the order in which the analysis creates
// its rows, and which categories exist only inside a Windows volume.

#include "platform/text.h"
#include "storage/consumer_storage_builder.h"
#include "storage/consumer_storage_types.h"

#include <span>

namespace bh {

struct TConsumerStorageCategory {
    TConsumerStorageKind Kind;
    const char* Caption;
    // Empty where the analysis computes it (Downloads, VMware, IIS).
    const char* Detail;
    const char* HelpTitle;
    const char* HelpText;
};

const TConsumerStorageCategory& GetConsumerStorageCategory(TConsumerStorageKind kind);

// The non-development kinds in creation order, which is also the order of
// the published rows; the development kinds follow in kind order.
std::span<const TConsumerStorageKind> GetConsumerStorageCreationOrder();

// A builder carrying the category's texts.
TConsumerStorageBuilderPtr CreateConsumerStorageBuilder(TConsumerStorageKind kind,
                                                        TNameComparison rule = TNameComparison::Exact);

// Kinds looked for only inside a Windows volume: on a Linux volume their
// builders stay empty.
bool IsWindowsOnlyConsumerKind(TConsumerStorageKind kind);

// Written once per analysis of a Linux volume: "Windows-only categories not
// evaluated for a Linux volume." under "ConsumerStorage".
void LogWindowsOnlyCategoriesNotEvaluated();

} // namespace bh
