#pragma once
// What the export tests share: a row source of given rows, the real readers
// (openpyxl, csv, html5lib) run with Debian's Python, and file helpers.

#include "overview/export_row_source.h"

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace bh::test {

// Hands out the given rows, or `Count` generated ones.
class TListRowSource : public IExportRowSource {
public:
    TListRowSource(std::vector<TExportColumn> columns, std::vector<std::vector<TExportCell>> rows)
        : fColumns(std::move(columns)), fRows(std::move(rows)) {}

    const std::vector<TExportColumn>& GetColumns() const override { return fColumns; }
    int32_t GetSkippedOnlineOnlyFileCount() const override { return 0; }
    bool HasRows() const override { return !fRows.empty(); }
    bool MoveNext(std::vector<TExportCell>& row) override {
        if (fNext >= fRows.size()) {
            row.clear();
            return false;
        }
        row = fRows[fNext++];
        return true;
    }

private:
    std::vector<TExportColumn> fColumns;
    std::vector<std::vector<TExportCell>> fRows;
    size_t fNext = 0;
};

// Rows "1" to `count` of one integer column "N".
class TCountingRowSource : public IExportRowSource {
public:
    explicit TCountingRowSource(int64_t count) : fCount(count) {}
    const std::vector<TExportColumn>& GetColumns() const override { return fColumns; }
    int32_t GetSkippedOnlineOnlyFileCount() const override { return 0; }
    bool HasRows() const override { return fCount > 0; }
    bool MoveNext(std::vector<TExportCell>& row) override {
        if (fDone >= fCount) {
            row.clear();
            return false;
        }
        row.assign(1, TExportCell::Integer(++fDone));
        return true;
    }

private:
    std::vector<TExportColumn> fColumns{{"N", 10}};
    int64_t fCount;
    int64_t fDone = 0;
};

// The JSON a reader script of tests/overview/readers prints; fails the test
// and gives null when it does not run.
nlohmann::json RunReader(const std::string& script, const std::vector<std::string>& arguments);
// Whether /usr/bin/python3 has the module.
bool HasPythonModule(const std::string& module);

std::string ReadFileBytes(const std::string& path);
// The names in a folder, sorted.
std::vector<std::string> FolderNames(const std::string& folder);

} // namespace bh::test
