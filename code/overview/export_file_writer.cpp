#include "overview/export_file_writer.h"

#include "platform/exceptions.h"

namespace bh {

TExportFileWriter::TExportFileWriter(const std::string& fileName, TFileMode mode) : fFile(fileName, mode) {
    fText.reserve(kBlockSize + kBlockSize / 2);
    fText = "\xEF\xBB\xBF";
}

void TExportFileWriter::WriteAll(const char* data, size_t size) {
    if (size != 0 && fFile.Write(data, size) != size)
        throw EWriteError("Stream write error");
    fWrittenSize += size;
}

void TExportFileWriter::WriteOut() {
    WriteAll(fText.data(), fText.size());
    fText.clear();
}

void TExportFileWriter::WriteBlock(std::string_view block) {
    WriteOut();
    WriteAll(block.data(), block.size());
}

} // namespace bh
