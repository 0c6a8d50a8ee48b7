/*
 * Holds what the row sources share: cells that carry one kind of value at a time, cancel checks
 * that raise EAbort, and progress counted by emitted rows. A derived source sets fTotalRows, calls
 * RowEmitted after each row it fills and ReportCompleted at the end. CreateExportRowSource picks
 * the source for an export kind.
 */
#include "overview/export_row_source.h"

#include "foundation/file_time_helpers.h"
#include "overview/duplicate_row_source.h"
#include "overview/file_tree_row_source.h"
#include "overview/flat_file_row_source.h"
#include "platform/exceptions.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace bh {

namespace {

constexpr int64_t kProgressRowInterval = 256;
constexpr size_t kComparisonsPerCancelCheck = 16'384;
// The duplicate source starts its progress with the same 10,000 for very large totals; the two
// must agree.
constexpr uint32_t kProgressScale = 10'000;

} // namespace

TExportCell TExportCell::Text(std::string_view s) {
    TExportCell cell;
    cell.SetText(s);
    return cell;
}

TExportCell TExportCell::Integer(int64_t n) {
    TExportCell cell;
    cell.SetInteger(n);
    return cell;
}

TExportCell TExportCell::Float(double x) {
    TExportCell cell;
    cell.SetFloat(eckFloat, x);
    return cell;
}

TExportCell TExportCell::Percent(double x) {
    TExportCell cell;
    cell.SetFloat(eckPercent, x);
    return cell;
}

TExportCell TExportCell::DateTime(double x) {
    TExportCell cell;
    cell.SetFloat(eckDateTime, x);
    return cell;
}

// Each setter resets the values of the other kinds, so a cell in a reused row keeps nothing from
// the row before.
void TExportCell::SetText(std::string_view s) {
    Kind = eckText;
    TextValue.assign(s);
    IntegerValue = 0;
    FloatValue = 0;
}

void TExportCell::SetInteger(int64_t n) {
    Kind = eckInteger;
    TextValue.clear();
    IntegerValue = n;
    FloatValue = 0;
}

void TExportCell::SetFloat(TExportCellKind floatKind, double x) {
    Kind = floatKind;
    TextValue.clear();
    IntegerValue = 0;
    FloatValue = x;
}

TExportRowSource::TExportRowSource(const TScanDataExportOptions& options, IProgressCallbackPtr progress)
    : fOptions(options), fProgress(std::move(progress)) {}

void TExportRowSource::CheckCancelled() const {
    if (IsCancelled(fProgress))
        throw EAbort("Export cancelled");
}

void TExportRowSource::RowEmitted() {
    ++fRowsEmitted;
    if (!fProgress || fTotalRows <= 0)
        return;
    // Reports the first row, every 256th and the last: 1,000 rows give reports at 1, 256, 512, 768
    // and 1,000.
    if (fRowsEmitted != 1 && fRowsEmitted % kProgressRowInterval != 0 && fRowsEmitted < fTotalRows)
        return;
    if (fTotalRows <= std::numeric_limits<int32_t>::max()) {
        fProgress->SetProgress(static_cast<uint32_t>(std::min(fRowsEmitted, fTotalRows)),
                               static_cast<uint32_t>(fTotalRows));
        return;
    }
    // Totals beyond the 32-bit range are scaled: 750 million of 3 billion rows is a share of 0.25,
    // reported as 2,500 of 10,000.
    const double share = std::min(static_cast<double>(fRowsEmitted) / static_cast<double>(fTotalRows), 1.0);
    fProgress->SetProgress(static_cast<uint32_t>(std::lround(share * kProgressScale)), kProgressScale);
}

void TExportRowSource::ReportCompleted() const {
    if (fProgress && fTotalRows > 0)
        fProgress->SetProgress(kProgressScale, kProgressScale);
}

// Looks for a cancel only at every 16,384th call, so EAbort can leave from the middle of the
// caller's comparing.
void TExportRowSource::CountComparison() {
    if (++fComparisonCount % kComparisonsPerCancelCheck == 0)
        CheckCancelled();
}

// For duplicates the search runs inside this call, so it can take long and raise EAbort before a
// source exists.
IExportRowSourcePtr CreateExportRowSource(const TScanDataExportOptions& options,
                                          const IProgressCallbackPtr& progress) {
    switch (options.Kind) {
    case dekFileTree:
        return std::make_shared<TFileTreeRowSource>(options, progress);
    case dekLargestFiles:
    case dekNewestFiles:
    case dekModifiedFiles:
        return std::make_shared<TFlatFileRowSource>(options, progress);
    case dekDuplicates:
        return std::make_shared<TDuplicateRowSource>(options, progress);
    }
    throw EArgumentException("Unsupported export kind");
}

double ExportDateTimeOf(const FILETIME& time, TCurrentUtcOffset& utcOffset) {
    return FileTimeToDateTime(time, utcOffset.Get());
}

} // namespace bh
