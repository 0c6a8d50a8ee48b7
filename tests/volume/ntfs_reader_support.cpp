#include "volume/ntfs_reader_support.h"

#include "foundation/diagnostic_log.h"
#include "platform/file_system.h"

namespace bh::test {

std::unique_ptr<TNtfsReader> ReadVolume(const std::string& path, TRetrieveModes modes,
                                        bool collectChildEntryCounts) {
    auto reader = std::make_unique<TNtfsReader>(path, "/vol", modes, collectChildEntryCounts);
    reader->ProcessMft();
    return reader;
}

LogCapture::LogCapture() : fStart(ReadFileBytes(GetDiagnosticLogPath()).value_or("").size()) {}

std::string LogCapture::Text() const {
    std::string text = ReadFileBytes(GetDiagnosticLogPath()).value_or("");
    return fStart <= text.size() ? text.substr(fStart) : text;
}

} // namespace bh::test
