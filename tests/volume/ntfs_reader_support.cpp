/*
 * Reads fixture volumes for the tests and wraps the outside tools they need. Each image's
 * unpatched reading is made once and shared, while patched images get a new reader on each call.
 * The loop device and mount objects both work through RunTool and undo on destruction only what
 * they managed to set up, so a machine without the rights or tools gives an empty device or an
 * unmounted state instead of an exception.
 */
#include "volume/ntfs_reader_support.h"

#include "platform/file_system.h"
#include "platform/process_spawn.h"
#include "support/diagnostic_log_reading.h"

#include <map>
#include <mutex>
#include <unistd.h>

namespace bh::test {

std::unique_ptr<TNtfsReader> ReadVolume(const std::string& path, TRetrieveModes modes,
                                        bool collectChildEntryCounts) {
    auto reader = std::make_unique<TNtfsReader>(path, "/vol", modes, collectChildEntryCounts);
    reader->ProcessMft();
    return reader;
}

// Searches the manifest from the start on each call. A path that is not listed throws, so a
// mistyped one cannot pass for a record number.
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
    // Held during the reading too, so a second caller waits for the finished reader instead of
    // starting its own. If reading throws, the entry stays null and the next call tries again.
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

// Keeping the sequence number means references to record n from other records still match.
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

int RunTool(const std::vector<std::string>& args, std::string* output) {
    std::vector<std::string> argv = args;
    argv[0] = FindExecutableInPath(args[0]);
    if (argv[0].empty())
        return -1;
    TSpawnOptions options;
    options.NewSession = false;
    options.OutputFile = VolumeTestFolder() / "tool-output.txt";
    int pid = 0;
    if (StartProcess(argv, options, pid) != ERROR_SUCCESS)
        return -1;
    // The output file is read only after the tool has ended, when it is complete.
    int code = WaitForProcessExit(pid);
    if (output)
        *output = ReadFileBytes(options.OutputFile).value_or("");
    return code;
}

ScopedLoopDevice::ScopedLoopDevice(const std::string& image, bool readOnly) {
    if (::geteuid() != 0)
        return;
    std::vector<std::string> args = {"losetup", "--find", "--show"};
    if (readOnly)
        args.push_back("--read-only");
    args.push_back(image);
    std::string device;
    if (RunTool(args, &device) != 0)
        return;
    // Drops the newline after the device path; output of nothing but newlines becomes empty,
    // because npos + 1 is 0.
    device.erase(device.find_last_not_of('\n') + 1);
    fDevice = device;
}

ScopedLoopDevice::~ScopedLoopDevice() {
    if (!fDevice.empty())
        RunTool({"losetup", "--detach", fDevice});
}

// Accepts the empty name a failed loop device gives. Declare the mount after its loop device, so
// that it is unmounted before the device is detached.
ScopedNtfs3gMount::ScopedNtfs3gMount(const std::string& device, const std::string& folderName, bool readOnly)
    : fMountPoint(VolumeTestFolder() / folderName) {
    if (device.empty())
        return;
    ForceDirectories(fMountPoint);
    std::vector<std::string> args = {"ntfs-3g"};
    if (readOnly)
        args.insert(args.end(), {"-o", "ro"});
    args.insert(args.end(), {device, fMountPoint});
    fMounted = RunTool(args) == 0;
}

ScopedNtfs3gMount::~ScopedNtfs3gMount() {
    if (fMounted)
        RunTool({"umount", fMountPoint});
}

LogCapture::LogCapture() : fStart(DiagnosticLogText().size()) {}

std::string LogCapture::Text() const {
    std::string text = DiagnosticLogText();
    // A log now shorter than at the start was cut or replaced, so all of it is returned.
    return fStart <= text.size() ? text.substr(fStart) : text;
}

// Moves on by one character, so overlapping matches count: "aa" occurs twice in "aaa".
size_t LogCapture::Count(const std::string& needle) const {
    std::string text = Text();
    size_t count = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++count;
    return count;
}

} // namespace bh::test
