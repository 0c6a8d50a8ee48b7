/*
 * Queues new entries in an open libzip archive and lets libzip pull their bytes when the archive
 * is closed. Add wraps a reader in a source object that the archive then owns, so a reader is not
 * opened until Close runs. During Close, libzip calls back into that source and into the cancel
 * callback. Exceptions cannot cross libzip's C code, so the source stores them in the writer, and
 * Close turns what it finds there into its result. After a failed Close the archive stays open, so
 * the caller can remove an entry and try again, or discard everything.
 */
#include "platform/zip_archive_writer.h"

#include "platform/exceptions.h"
#include "platform/zip_archive_file.h"
#include "platform/zip_source_object.h"

#include <exception>
#include <zip.h>

namespace bh {

namespace {

// The libzip source of one entry: hands libzip's commands to the entry's
// reader. Nothing is thrown through libzip: a failure is recorded with the
// writer and libzip is told to stop.
class TEntrySource : public TZipSourceObject {
public:
    TEntrySource(TZipArchiveWriter& writer, uint64_t size, std::unique_ptr<IZipEntryReader> reader)
        : fWriter(writer), fSize(size), fReader(std::move(reader)) {}
    // A destructor must not raise, so a failing Close is swallowed here.
    ~TEntrySource() override {
        try {
            if (fIsOpen)
                fReader->Close();
        } catch (const std::exception&) {
            // Closing after libzip dropped the entry half-way: the failure that stopped it
            // is the one the writer reports.
        }
    }

    // Set after construction because libzip assigns the index when the source is added, and by
    // then the source must already exist.
    void SetIndex(uint64_t index) { fIndex = index; }

    zip_int64_t Run(void* data, zip_uint64_t length, zip_source_cmd_t command) noexcept override {
        try {
            switch (command) {
            case ZIP_SOURCE_SUPPORTS:
                return ZIP_SOURCE_SUPPORTS_READABLE;
            case ZIP_SOURCE_OPEN:
                fReader->Open();
                // Set after Open has returned, so a reader whose Open raised is not closed by the
                // destructor.
                fIsOpen = true;
                return 0;
            case ZIP_SOURCE_READ:
                return static_cast<zip_int64_t>(fReader->Read(data, static_cast<size_t>(length)));
            case ZIP_SOURCE_CLOSE:
                // Cleared before Close is called: if Close raises, the destructor does not close
                // the reader a second time.
                fIsOpen = false;
                fReader->Close();
                return 0;
            case ZIP_SOURCE_STAT: {
                // The macro checks that libzip's buffer can hold the structure; if not, it sets
                // the error and yields null.
                auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, GetError());
                if (!st)
                    return -1;
                zip_stat_init(st);
                st->valid |= ZIP_STAT_SIZE;
                st->size = fSize;
                return sizeof(zip_stat_t);
            }
            default:
                return Fail(ZIP_ER_OPNOTSUPP);
            }
        } catch (const EAbort&) {
            // An abort is recorded like other failures. Close later tells the two apart by the
            // type of the stored exception.
            fWriter.RecordEntryFailure(fIndex, std::current_exception());
            return Fail(ZIP_ER_CANCELLED);
        } catch (...) {
            fWriter.RecordEntryFailure(fIndex, std::current_exception());
            return Fail(ZIP_ER_READ);
        }
    }

private:
    TZipArchiveWriter& fWriter;
    uint64_t fSize;
    std::unique_ptr<IZipEntryReader> fReader;
    uint64_t fIndex = 0;
    bool fIsOpen = false;
};

int CancelCallback(zip_t*, void* state) {
    return static_cast<TZipArchiveWriter*>(state)->AskCancelled() ? 1 : 0;
}

[[noreturn]] void RaiseZipError(const std::string& text, const std::string& path, zip_error_t* error) {
    throw EInOutError(text + " \"" + path + "\": " + zip_error_strerror(error),
                      Win32ErrorFromZipError(error));
}

} // namespace

TZipArchiveWriter::TZipArchiveWriter(const std::string& archivePath, std::function<bool()> isCancelled)
    : fPath(archivePath), fIsCancelled(std::move(isCancelled)) {
    // The count is taken before anything is added. Indexes below it belong to entries already in
    // the archive, which is how Remove tells a replaced entry from a new one.
    fArchive = OpenZipArchive(archivePath, true, "Could not reserve ZIP file", fPin);
    fOriginalCount = static_cast<uint64_t>(zip_get_num_entries(fArchive, 0));
    zip_register_cancel_callback_with_state(fArchive, CancelCallback, nullptr, this);
}

TZipArchiveWriter::~TZipArchiveWriter() {
    Discard();
}

// Can be called repeatedly: the pointer is cleared, and after a successful Close it is already
// null.
void TZipArchiveWriter::Discard() {
    if (fArchive)
        zip_discard(fArchive);
    fArchive = nullptr;
}

uint64_t TZipArchiveWriter::Add(const TZipEntryHeader& header, std::unique_ptr<IZipEntryReader> reader) {
    auto state = std::make_unique<TEntrySource>(*this, header.Size, std::move(reader));
    // The raw pointer stays usable after the move because the libzip source now owns the object.
    TEntrySource* entry = state.get();
    zip_source_t* source = CreateZipSource(std::move(state), zip_get_error(fArchive));
    if (!source)
        RaiseZipError("Could not add to ZIP file", fPath, zip_get_error(fArchive));
    // A name that is not valid UTF-8 is stored as it is, without the UTF-8 mark.
    zip_int64_t index =
        zip_file_add(fArchive, header.Name.c_str(), source, ZIP_FL_ENC_GUESS | ZIP_FL_OVERWRITE);
    if (index < 0) {
        // libzip takes over the source only when the add succeeds, so after a failure it must be
        // freed here. That also deletes the entry object and its reader.
        zip_source_free(source);
        RaiseZipError("Could not add to ZIP file", fPath, zip_get_error(fArchive));
    }
    auto added = static_cast<uint64_t>(index);
    entry->SetIndex(added);
    if (zip_set_file_compression(fArchive, added, ZIP_CM_DEFLATE, header.DeflateLevel) < 0 ||
        zip_file_set_dostime(fArchive, added, header.DosTime, header.DosDate, 0) < 0 ||
        zip_file_set_external_attributes(fArchive, added, 0, ZIP_OPSYS_DOS, header.ExternalAttributes) < 0) {
        // Copied before Remove, whose own libzip calls may replace the archive's error text.
        std::string text = zip_strerror(fArchive);
        Remove(added);
        throw EInOutError("Could not add to ZIP file \"" + fPath + "\": " + text);
    }
    return added;
}

// With three original entries, replacing the second gives index 1, and undoing the change restores
// the old entry. A new name gets index 3 and is deleted instead.
void TZipArchiveWriter::Remove(uint64_t index) {
    if (index < fOriginalCount)
        zip_unchange(fArchive, index);
    else
        zip_delete(fArchive, index);
}

TZipCloseResult TZipArchiveWriter::Close() {
    // Clears what an earlier attempt left, so a retry does not report an old failure.
    fEntryError = nullptr;
    zip_error_clear(fArchive);
    if (zip_close(fArchive) == 0) {
        fArchive = nullptr;
        return zcWritten;
    }
    zip_error_t* error = zip_get_error(fArchive);
    // The stored exception is looked at before libzip's code, since it names the real cause. It is
    // kept after zcEntryFailed for GetEntryError.
    if (fEntryError) {
        try {
            std::rethrow_exception(fEntryError);
        } catch (const EAbort&) {
            return zcCancelled;
        } catch (...) {
            return zcEntryFailed;
        }
    }
    if (zip_error_code_zip(error) == ZIP_ER_CANCELLED)
        return zcCancelled;
    RaiseZipError("Could not write ZIP file", fPath, error);
}

void TZipArchiveWriter::RecordEntryFailure(uint64_t index, std::exception_ptr error) {
    fFailedEntry = index;
    fEntryError = std::move(error);
}

// Called from libzip's C code, so nothing may escape: a callback that raises counts as a
// cancellation, and an empty one never cancels.
bool TZipArchiveWriter::AskCancelled() noexcept {
    try {
        return fIsCancelled && fIsCancelled();
    } catch (...) {
        return true;
    }
}

} // namespace bh
