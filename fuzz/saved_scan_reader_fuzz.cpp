// The saved-scan reader on any bytes: a full artifact loads from memory,
// through the buffered reader that files are read with (a tiny buffer, so
// that reads and seeks cross its edges), and again through a buffer that
// holds whole records (parsed in place), which must end the same way; it is
// read as a delta's base (keys and digests of stored fields, no tree) the
// same way; a delta loads from a file beside a base written once at the
// start (root "/fuzz", serial 7, keys that keep case, artifact
// {00000002-...}), whole and as sizes alone, which must end the same way.

#include "foundation/buffered_read_stream.h"
#include "foundation/memory_stream.h"
#include "platform/exceptions.h"
#include "savedscans/saved_delta_base.h"
#include "savedscans/saved_scan.h"
#include "scan/indexed_root_folder.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

using namespace bh;

TGUID BaseId() {
    TGUID id;
    id.Data1 = 2;
    return id;
}

class TFuzzFolder {
public:
    TFuzzFolder() {
        char pattern[] = "/tmp/brenhavel-fuzz-saved-XXXXXX";
        fPath = ::mkdtemp(pattern) ? pattern : "/tmp";
        // The diagnostic log of damaged trailers goes here too.
        ::setenv("XDG_DATA_HOME", fPath.c_str(), 1);
        TIndexedRootFolder root(TScanTarget{.RootPath = "/fuzz", .SerialNumber = 7});
        TFindData data;
        data.dwFileAttributes = FILE_ATTRIBUTE_DIRECTORY;
        data.cFileName = "a";
        auto* folder = static_cast<TIndexedFolder*>(root.AddChild(data, -1));
        data.dwFileAttributes = FILE_ATTRIBUTE_ARCHIVE;
        for (const char* name : {"x", "y"}) {
            data.cFileName = name;
            data.SetFileSize(100);
            data.AllocationSize = 4096;
            folder->AddChild(data, -1);
        }
        data.cFileName = "z";
        root.AddChild(data, -1);
        TScanArtifactMetadata artifact;
        artifact.ArtifactId = BaseId();
        TSavedScan::SaveScan(&root, fPath + "/base.scan", artifact, {.ForceFullHash = true});
    }
    ~TFuzzFolder() {
        std::error_code ec;
        std::filesystem::remove_all(fPath, ec);
    }
    const std::string& Path() const { return fPath; }

private:
    std::string fPath;
};

// How a load through a buffer of that size ended: its entries, or its error.
std::string LoadOutcome(const std::string& bytes, size_t bufferSize) {
    try {
        TMemoryStream memory(bytes);
        TBufferedReadStream stream(memory, bufferSize);
        TSavedScan scan;
        scan.LoadScan(stream);
        return "loaded " + std::to_string(scan.GetEntryCount()) + " " +
               std::to_string(scan.GetRootAllocatedSize());
    } catch (const Exception& e) {
        return "failed " + e.Message();
    }
}

void Exercise(const TSavedScan& scan) {
    scan.FindSavedEntry("/fuzz/a/x");
    scan.GetSignificantFolders();
    if (TIndexedRootFolder* root = scan.GetRootFolder())
        scan.GetMatchingFileOrFolder(root);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static TFuzzFolder folder;
    std::string bytes(reinterpret_cast<const char*>(data), size);
    bool delta = false;
    try {
        TMemoryStream memory(bytes);
        delta = TSavedScan::GetHeader(memory).ArtifactKind == sakDelta;
        memory.SetPosition(0);
        TBufferedReadStream stream(memory, 7);
        TSavedScan scan;
        scan.LoadScan(stream);
        Exercise(scan);
    } catch (const Exception&) {
    }
    if (LoadOutcome(bytes, 7) != LoadOutcome(bytes, 4096))
        std::abort();
    try {
        TMemoryStream memory(bytes);
        TBufferedReadStream stream(memory, 7);
        TSavedDeltaBase base;
        base.Load(stream, 1 << 20, {});
        for (size_t slot = 0; slot < base.SlotCount(); ++slot)
            if (base.IsUsed(slot))
                base.StoredPathOf(base.SlotKey(slot));
    } catch (const Exception&) {
    }
    if (!delta)
        return 0;
    const std::string path = folder.Path() + "/input.diff";
    if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
    try {
        TSavedScan::GetArtifactDetails(path);
    } catch (const Exception&) {
    }
    std::string whole;
    try {
        TSavedScan scan;
        scan.LoadScan(path);
        Exercise(scan);
        whole = "loaded " + std::to_string(scan.GetEntryCount()) + " " +
                std::to_string(scan.GetRootAllocatedSize());
    } catch (const Exception& e) {
        whole = "failed " + e.Message();
    }
    std::string sizes;
    try {
        TSavedScan scan;
        scan.LoadScan(path, TLoadScanOptions{.Content = TSavedScanContent::ComparisonFacts});
        TIndexedRootFolder root(TScanTarget{.RootPath = "/fuzz", .SerialNumber = 7});
        scan.GetMatchingFacts(&root);
        sizes = "loaded " + std::to_string(scan.GetEntryCount()) + " " +
                std::to_string(scan.GetRootAllocatedSize());
    } catch (const Exception& e) {
        sizes = "failed " + e.Message();
    }
    if (whole != sizes) {
        std::fprintf(stderr, "whole: %s\nsizes: %s\n", whole.c_str(), sizes.c_str());
        std::abort();
    }
    return 0;
}
