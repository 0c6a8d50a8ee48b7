#include "overview/export_file_writer.h"

#include "platform/exceptions.h"

namespace bh {

TExportFileWriter::TExportFileWriter(const std::string& fileName, TFileMode mode) : fFile(fileName, mode) {
    fText.reserve(kBlockSize + kBlockSize / 2);
    fText = "\xEF\xBB\xBF";
}

void TExportFileWriter::WriteOut() {
    if (!fText.empty() && fFile.Write(fText.data(), fText.size()) != fText.size())
        throw EWriteError("Stream write error");
    fWrittenSize += fText.size();
    fText.clear();
}

} // namespace bh
