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
constexpr uint32_t kProgressScale = 10'000;

} // namespace

TExportCell TExportCell::Text(std::string_view S) {
    TExportCell cell;
    cell.SetText(S);
    return cell;
}

TExportCell TExportCell::Integer(int64_t N) {
    TExportCell cell;
    cell.SetInteger(N);
    return cell;
}

TExportCell TExportCell::Float(double X) {
    TExportCell cell;
    cell.SetFloat(eckFloat, X);
    return cell;
}

TExportCell TExportCell::Percent(double X) {
    TExportCell cell;
    cell.SetFloat(eckPercent, X);
    return cell;
}

TExportCell TExportCell::DateTime(double X) {
    TExportCell cell;
    cell.SetFloat(eckDateTime, X);
    return cell;
}

void TExportCell::SetText(std::string_view S) {
    Kind = eckText;
    TextValue.assign(S);
    IntegerValue = 0;
    FloatValue = 0;
}

void TExportCell::SetInteger(int64_t N) {
    Kind = eckInteger;
    TextValue.clear();
    IntegerValue = N;
    FloatValue = 0;
}

void TExportCell::SetFloat(TExportCellKind FloatKind, double X) {
    Kind = FloatKind;
    TextValue.clear();
    IntegerValue = 0;
    FloatValue = X;
}

TExportRowSource::TExportRowSource(const TScanDataExportOptions& Options, IProgressCallbackPtr Progress)
    : fOptions(Options), fProgress(std::move(Progress)) {}

void TExportRowSource::CheckCancelled() const {
    if (IsCancelled(fProgress))
        throw EAbort("Export cancelled");
}

void TExportRowSource::RowEmitted() {
    ++fRowsEmitted;
    if (!fProgress || fTotalRows <= 0)
        return;
    if (fRowsEmitted != 1 && fRowsEmitted % kProgressRowInterval != 0 && fRowsEmitted < fTotalRows)
        return;
    if (fTotalRows <= std::numeric_limits<int32_t>::max()) {
        fProgress->SetProgress(static_cast<uint32_t>(std::min(fRowsEmitted, fTotalRows)),
                               static_cast<uint32_t>(fTotalRows));
        return;
    }
    const double share = std::min(static_cast<double>(fRowsEmitted) / static_cast<double>(fTotalRows), 1.0);
    fProgress->SetProgress(static_cast<uint32_t>(std::lround(share * kProgressScale)), kProgressScale);
}

void TExportRowSource::ReportCompleted() const {
    if (fProgress && fTotalRows > 0)
        fProgress->SetProgress(kProgressScale, kProgressScale);
}

void TExportRowSource::CountComparison() {
    if (++fComparisonCount % kComparisonsPerCancelCheck == 0)
        CheckCancelled();
}

IExportRowSourcePtr CreateExportRowSource(const TScanDataExportOptions& Options,
                                          const IProgressCallbackPtr& Progress) {
    switch (Options.Kind) {
    case dekFileTree:
        return std::make_shared<TFileTreeRowSource>(Options, Progress);
    case dekLargestFiles:
    case dekNewestFiles:
    case dekModifiedFiles:
        return std::make_shared<TFlatFileRowSource>(Options, Progress);
    case dekDuplicates:
        return std::make_shared<TDuplicateRowSource>(Options, Progress);
    }
    throw EArgumentException("Unsupported export kind");
}

double ExportDateTimeOf(const FILETIME& Time, TCurrentUtcOffset& UtcOffset) {
    return FileTimeToDateTime(Time, UtcOffset.Get());
}

} // namespace bh
