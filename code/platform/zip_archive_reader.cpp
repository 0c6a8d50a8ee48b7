/*
 * Lists the name and both sizes of an archive's entries without decompressing their data.
 */
#include "platform/zip_archive_reader.h"

#include "platform/exceptions.h"
#include "platform/zip_archive_file.h"

#include <zip.h>

namespace bh {

namespace {

struct TArchiveCloser {
    // Discards instead of closing, as a reader has nothing to write back.
    void operator()(zip_t* archive) const { zip_discard(archive); }
};

} // namespace

std::vector<TZipEntrySizes> ReadZipEntrySizes(const std::string& archivePath) {
    // Declared before the archive and so destroyed after it: the handle is discarded while the pin
    // still exists.
    std::unique_ptr<TSafeDirectoryPathPin> pin;
    std::unique_ptr<zip_t, TArchiveCloser> archive(
        OpenZipArchive(archivePath, false, "Could not open ZIP file", pin));
    zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    std::vector<TZipEntrySizes> entries;
    entries.reserve(static_cast<size_t>(count));
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW, &st) < 0)
            throw EInOutError("Could not read ZIP file \"" + archivePath +
                              "\": " + zip_strerror(archive.get()));
        TZipEntrySizes entry;
        // Without this bit the name may be unset, so Name stays empty. The assignment copies the
        // text, which belongs to the archive.
        if (st.valid & ZIP_STAT_NAME)
            entry.Name = st.name;
        entry.CompressedSize = st.comp_size;
        entry.UncompressedSize = st.size;
        entries.push_back(std::move(entry));
    }
    return entries;
}

} // namespace bh
