#pragma once
// What a scan-data export writes, apart from how: a row source walks the tree
// and hands out rows of typed cells one at a time; the CSV and XLSX writers
// pull rows until it runs out and never look at the tree themselves.

#include "foundation/progress_callback.h"
#include "overview/scan_data_export.h"
#include "platform/current_utc_offset.h"
#include "platform/file_time.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace bh {

enum TExportCellKind : uint8_t { eckText, eckInteger, eckFloat, eckPercent, eckDateTime };

// One cell. A percent is a fraction (0.25 is 25 %); a date-time is a local
// TDateTime, and 0 means that there is no date.
struct TExportCell {
    TExportCellKind Kind = eckText;
    std::string TextValue;
    int64_t IntegerValue = 0;
    double FloatValue = 0;

    static TExportCell Text(std::string_view s);
    static TExportCell Integer(int64_t n);
    static TExportCell Float(double x);
    static TExportCell Percent(double x);
    static TExportCell DateTime(double x);

    // The same in place, keeping the text's buffer for the next row.
    void SetText(std::string_view s);
    void SetInteger(int64_t n);
    void SetFloat(TExportCellKind floatKind, double x);
};

struct TExportColumn {
    std::string Caption;
    int32_t Width = 0; // in characters, for the workbook's column
};

class IExportRowSource {
public:
    virtual ~IExportRowSource() = default;
    // Fixed when the source is made; the writers ask once, before the first row.
    virtual const std::vector<TExportColumn>& GetColumns() const = 0;
    // The files the duplicate search left out because their content is only online.
    virtual int32_t GetSkippedOnlineOnlyFileCount() const = 0;
    // Whether any row follows the header; known once the source is made.
    virtual bool HasRows() const = 0;
    // The next row, its cells one to one with the columns; false (and an
    // empty row) at the end. Raises EAbort "Export cancelled" once the
    // progress reports a cancel.
    virtual bool MoveNext(std::vector<TExportCell>& row) = 0;
};

using IExportRowSourcePtr = std::shared_ptr<IExportRowSource>;

// The progress, the cancellation checks and the counts every source shares.
class TExportRowSource : public IExportRowSource {
public:
    TExportRowSource(const TScanDataExportOptions& options, IProgressCallbackPtr progress);

    const std::vector<TExportColumn>& GetColumns() const override { return fColumns; }
    int32_t GetSkippedOnlineOnlyFileCount() const override { return fSkippedOnlineOnlyFileCount; }
    bool HasRows() const override { return fTotalRows > 0; }

protected:
    // Raises EAbort "Export cancelled" when the progress reports a cancel.
    void CheckCancelled() const;
    // Counts a row and reports progress for the first, every 256th and the last.
    void RowEmitted();
    // The source ran out of rows.
    void ReportCompleted() const;
    // Counts a sort comparison; every 16,384th checks for a cancel.
    void CountComparison();

    TScanDataExportOptions fOptions;
    IProgressCallbackPtr fProgress;
    std::vector<TExportColumn> fColumns;
    int64_t fRowsEmitted = 0;
    int64_t fTotalRows = 0; // the rows to come, counted when the source is made
    int32_t fSkippedOnlineOnlyFileCount = 0;
    // The offset of the date cells, looked up once a second, not once a cell.
    TCurrentUtcOffset fUtcOffset;

private:
    size_t fComparisonCount = 0;
};

// The source of Options.Kind. The flat and duplicate sources collect, sort
// or search here, so this may take long and may raise EAbort. Raises
// EArgumentException "Unsupported export kind" for an unknown kind.
IExportRowSourcePtr CreateExportRowSource(const TScanDataExportOptions& options,
                                          const IProgressCallbackPtr& progress);

// The time of a scan entry as a cell: 0 for a zero time.
double ExportDateTimeOf(const FILETIME& time, TCurrentUtcOffset& utcOffset);

} // namespace bh
