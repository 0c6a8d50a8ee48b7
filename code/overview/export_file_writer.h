#pragma once
// The text of an export on its way to a file: UTF-8 with the byte-order mark
// first, gathered in memory and written in blocks of 64 KiB. Writers append
// to Text() and call Commit() after each row or part; a writer that makes
// blocks of its own hands them on, and they are written behind it.

#include "overview/export_background_flush.h"
#include "overview/export_write_behind.h"
#include "platform/file_stream.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace bh {

// What becomes of the file once written.
enum class TExportFileUse : uint8_t {
    // Flushed to the disk and published: the disk starts writing it as it grows,
    // and is told to flush every few blocks on the way.
    Published,
    // Read back and removed (a part of a larger file): left to the page cache.
    Part,
};

class TExportFileWriter {
public:
    // Opens the file (raises EFCreateError or EFOpenError) and puts the byte-order mark.
    TExportFileWriter(const std::string& fileName, TFileMode mode, TExportFileUse use);
    TExportFileWriter(const TExportFileWriter&) = delete;
    TExportFileWriter& operator=(const TExportFileWriter&) = delete;

    std::string& Text() { return fText; }
    void Append(std::string_view text) { fText.append(text); }
    // Writes what has gathered once it fills a block; raises EWriteError.
    void Commit() {
        if (fText.size() >= kBlockSize)
            WriteOut();
    }
    // Writes what has gathered, then `block` behind the caller, and returns
    // an empty block of at least `capacity` bytes to fill next; raises
    // EWriteError, also of a block handed on before.
    TExportBlock HandOn(TExportBlock block, size_t capacity);
    // Writes the rest; the file is complete once this returns. Raises
    // EWriteError, also of a flush on the way.
    void Close();
    // The bytes written so far, the byte-order mark included; nothing may be
    // on its way (no block handed on since Close).
    uint64_t GetWrittenSize() const;

    static constexpr size_t kBlockSize = 64 * 1024;

private:
    void WriteOut();
    void WriteAll(const char* data, size_t size);

    TFileStream fFile;
    std::string fText;
    uint64_t fWrittenSize = 0;
    TExportFileUse fUse;
    // Where the data not yet on its way to the disk begins: the disk writes
    // while the rest is made, and the final flush has little left to wait for.
    uint64_t fWritebackStart = 0;
    static constexpr uint64_t kWritebackStep = 8 << 20;
    // A disk with a cache of its own writes only on a flush: told every few
    // writebacks, it writes the file as it grows, not all at the end.
    uint64_t fFlushStart = 0;
    static constexpr uint64_t kFlushStep = 4 * kWritebackStep;
    // Before the write-behind, whose thread asks it for flushes.
    std::unique_ptr<TExportBackgroundFlush> fBackgroundFlush;
    // After the file: its thread writes into it.
    std::unique_ptr<TExportWriteBehind> fWriteBehind;
};

} // namespace bh
