#pragma once
// The text of an export on its way to a file: UTF-8 with the byte-order mark
// first, gathered in memory and written in blocks of 64 KiB. Writers append
// to Text() and call Commit() after each row or part.

#include "platform/file_stream.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace bh {

class TExportFileWriter {
public:
    // Opens the file (raises EFCreateError or EFOpenError) and puts the byte-order mark.
    TExportFileWriter(const std::string& fileName, TFileMode mode);
    TExportFileWriter(const TExportFileWriter&) = delete;
    TExportFileWriter& operator=(const TExportFileWriter&) = delete;

    std::string& Text() { return fText; }
    void Append(std::string_view text) { fText.append(text); }
    // Writes what has gathered once it fills a block; raises EWriteError.
    void Commit() {
        if (fText.size() >= kBlockSize)
            WriteOut();
    }
    // Writes what has gathered, then Block as it stands (a writer that fills
    // blocks of its own); raises EWriteError.
    void WriteBlock(std::string_view block);
    // Writes the rest; the file is complete once this returns.
    void Close() { WriteOut(); }
    // The bytes written so far, the byte-order mark included.
    uint64_t GetWrittenSize() const { return fWrittenSize; }

    static constexpr size_t kBlockSize = 64 * 1024;

private:
    void WriteOut();
    void WriteAll(const char* data, size_t size);

    TFileStream fFile;
    std::string fText;
    uint64_t fWrittenSize = 0;
};

} // namespace bh
