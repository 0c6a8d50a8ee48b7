#pragma once
// The seven columns of the file-list window: captions, widths, alignment,
// the direction a first click sorts in, the texts of the cells and the order
// of the rows by each column.

#include "ui/file_list_rows.h"

#include <cstdint>
#include <string>
#include <vector>

namespace bh {

enum TFileListColumn : int32_t {
    flcFileName = 0,
    flcSize = 1,
    flcAllocatedSize = 2,
    flcCreated = 3,
    flcModified = 4,
    flcAccessed = 5,
    flcFolder = 6,
};
constexpr int32_t kFileListColumnCount = 7;

// A column of a result window.
struct TListColumnInfo {
    const char* Caption;
    int32_t Width;
    bool RightAligned;
    // A click on the column when it is not the sort column sorts ascending.
    bool AscendingFirst;
};

// column must be 0..6.
const TListColumnInfo& GetFileListColumn(int32_t column);

// The text of a cell: names and folders as drawn on one line, sizes with
// their units, times in the user's formats ("" for none).
std::string FileListCellText(const TFileListRows& rows, size_t row, int32_t column);

// "%s shared (%d links)" for 2 or more links, else the size alone.
std::string FormatAllocatedSizeWithLinks(int64_t allocatedSize, uint16_t hardLinkCount);

// -1, 0 or 1: names and folders by their text with the letters A-Z folded,
// sizes as signed numbers, times as times. Equal rows give 0.
int CompareFileListRows(const TFileListRows& rows, uint32_t a, uint32_t b, int32_t column);

// Sorts row indexes by the column on the shared pool; rows that compare
// equal keep no particular order.
void SortFileListRows(const TFileListRows& rows, std::vector<uint32_t>& order, int32_t column,
                      bool ascending);

} // namespace bh
