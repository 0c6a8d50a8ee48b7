/*
 * Text gathers in fText or arrives as blocks for the write-behind, and both ways end in WriteAll,
 * which counts the bytes and starts writeback and flushes at set distances. WriteOut finishes the
 * write-behind first, which keeps the file's bytes in order and the unlocked counters with one
 * thread at a time.
 */
#include "overview/export_file_writer.h"

#include "platform/exceptions.h"

#include <cassert>

namespace bh {

TExportFileWriter::TExportFileWriter(const std::string& fileName, TFileMode mode, TExportFileUse use)
    : fFile(fileName, mode), fUse(use) {
    fText.reserve(kBlockSize + kBlockSize / 2);
    fText = "\xEF\xBB\xBF";
}

void TExportFileWriter::WriteAll(const char* data, size_t size) {
    if (size != 0 && fFile.Write(data, size) != size)
        throw EWriteError("Stream write error");
    fWrittenSize += size;
    if (fUse == TExportFileUse::Published && fWrittenSize - fWritebackStart >= kWritebackStep) {
        fFile.StartWritingToDisk(static_cast<int64_t>(fWritebackStart),
                                 static_cast<int64_t>(fWrittenSize - fWritebackStart));
        fWritebackStart = fWrittenSize;
        // Checked only after a writeback step: with small writes, every fourth step of 8 MiB asks
        // for a flush, at about 32 MiB.
        if (fWrittenSize - fFlushStart >= kFlushStep) {
            if (!fBackgroundFlush)
                fBackgroundFlush =
                    std::make_unique<TExportBackgroundFlush>([this] { return fFile.FlushToDisk(); });
            fBackgroundFlush->Request();
            fFlushStart = fWrittenSize;
        }
    }
}

void TExportFileWriter::WriteOut() {
    // Behind whatever was handed on before it.
    if (fWriteBehind)
        fWriteBehind->Finish();
    WriteAll(fText.data(), fText.size());
    fText.clear();
}

TExportBlock TExportFileWriter::HandOn(TExportBlock block, size_t capacity) {
    // Gathered text, such as the byte-order mark, must reach the file before the block.
    if (!fText.empty())
        WriteOut();
    if (!fWriteBehind)
        fWriteBehind = std::make_unique<TExportWriteBehind>(
            [this](std::string_view text) { WriteAll(text.data(), text.size()); });
    return fWriteBehind->HandOn(std::move(block), capacity);
}

void TExportFileWriter::Close() {
    WriteOut();
    // The write-behind goes first, since its WriteAll may still create or ask the background
    // flush.
    fWriteBehind.reset();
    if (fBackgroundFlush) {
        const DWORD error = fBackgroundFlush->Finish();
        fBackgroundFlush.reset();
        if (error != ERROR_SUCCESS)
            throw EWriteError(SysErrorMessage(error));
    }
}

uint64_t TExportFileWriter::GetWrittenSize() const {
    assert(!fWriteBehind);
    return fWrittenSize;
}

} // namespace bh
