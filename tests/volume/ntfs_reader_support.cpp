#include "volume/ntfs_reader_support.h"

#include "foundation/diagnostic_log.h"
#include "platform/file_system.h"

#include <map>
#include <mutex>

namespace bh::test {

std::unique_ptr<TNtfsReader> ReadVolume(const std::string& path, TRetrieveModes modes,
                                        bool collectChildEntryCounts) {
    auto reader = std::make_unique<TNtfsReader>(path, "/vol", modes, collectChildEntryCounts);
    reader->ProcessMft();
    return reader;
}

uint32_t ManifestInode(const std::string& image, const std::string& path) {
    for (const TManifestEntry& e : LoadManifest(image))
        if (e.Path == path)
            return e.Inode;
    throw std::runtime_error("not in the manifest: " + path);
}

namespace {

std::shared_ptr<TNtfsReader> OriginalReading(const std::string& image) {
    static std::mutex lock;
    static std::map<std::string, std::shared_ptr<TNtfsReader>> readers;
    std::lock_guard guard(lock);
    auto& reader = readers[image];
    if (!reader)
        reader = ReadVolume(FixtureImagePath(image));
    return reader;
}

} // namespace

NtfsImageTest::NtfsImageTest(std::string image)
    : fImageName(std::move(image)), fImage(fImageName), fOriginal(OriginalReading(fImageName)) {}

const TNode& NtfsImageTest::Original(const std::string& path) const {
    return fOriginal->GetNodes().at(Inode(path));
}

NtfsRecordBuilder NtfsImageTest::FileRecordLike(uint32_t n, const std::u16string& name,
                                                uint64_t dataSize) const {
    const TNode& node = fOriginal->GetNodes().at(n);
    NtfsRecordBuilder builder(fImage.RecordBytes(), node.SequenceNumber);
    builder.StandardInformation().FileName(node.ParentNodeIndex, node.ParentSequenceNumber, name, 1, 0,
                                           dataSize);
    return builder;
}

std::unique_ptr<TNtfsReader> NtfsImageTest::ReadPatched(TRetrieveModes modes) const {
    return ReadVolume(fImage.Save(), modes);
}

LogCapture::LogCapture() : fStart(ReadFileBytes(GetDiagnosticLogPath()).value_or("").size()) {}

std::string LogCapture::Text() const {
    std::string text = ReadFileBytes(GetDiagnosticLogPath()).value_or("");
    return fStart <= text.size() ? text.substr(fStart) : text;
}

size_t LogCapture::Count(const std::string& needle) const {
    std::string text = Text();
    size_t count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++count;
    return count;
}

} // namespace bh::test
