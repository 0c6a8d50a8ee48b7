#include "platform/zip_archive_writer.h"

#include "platform/exceptions.h"
#include "platform/zip_archive_file.h"

#include <zip.h>

namespace bh {

namespace {

// The libzip source of one entry: hands libzip's commands to the entry's
// reader. Nothing is thrown through libzip: a failure is recorded with the
// writer and libzip is told to stop.
struct TEntrySource {
    TZipArchiveWriter* Writer = nullptr;
    uint64_t Index = 0;
    uint64_t Size = 0;
    std::unique_ptr<IZipEntryReader> Reader;
    bool IsOpen = false;
    zip_error_t Error;

    TEntrySource() { zip_error_init(&Error); }
    ~TEntrySource() {
        CloseReader();
        zip_error_fini(&Error);
    }

    void CloseReader() noexcept {
        if (!IsOpen)
            return;
        IsOpen = false;
        try {
            Reader->Close();
        } catch (...) {
        }
    }

    zip_int64_t Fail() {
        bool cancelled = false;
        try {
            throw;
        } catch (const EAbort&) {
            cancelled = true;
        } catch (...) {
        }
        Writer->RecordEntryFailure(Index, std::current_exception());
        zip_error_set(&Error, cancelled ? ZIP_ER_CANCELLED : ZIP_ER_READ, 0);
        return -1;
    }

    zip_int64_t Run(void* data, zip_uint64_t length, zip_source_cmd_t command) {
        try {
            switch (command) {
            case ZIP_SOURCE_SUPPORTS:
                return ZIP_SOURCE_SUPPORTS_READABLE;
            case ZIP_SOURCE_OPEN:
                Reader->Open();
                IsOpen = true;
                return 0;
            case ZIP_SOURCE_READ:
                return static_cast<zip_int64_t>(Reader->Read(data, static_cast<size_t>(length)));
            case ZIP_SOURCE_CLOSE:
                IsOpen = false;
                Reader->Close();
                return 0;
            case ZIP_SOURCE_STAT: {
                auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &Error);
                if (!st)
                    return -1;
                zip_stat_init(st);
                st->valid |= ZIP_STAT_SIZE;
                st->size = Size;
                return sizeof(zip_stat_t);
            }
            case ZIP_SOURCE_ERROR:
                return zip_error_to_data(&Error, data, length);
            case ZIP_SOURCE_FREE:
                delete this;
                return 0;
            default:
                zip_error_set(&Error, ZIP_ER_OPNOTSUPP, 0);
                return -1;
            }
        } catch (...) {
            return Fail();
        }
    }
};

zip_int64_t EntrySourceCallback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    return static_cast<TEntrySource*>(state)->Run(data, length, command);
}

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
    fArchive = OpenZipArchive(archivePath, true, "Could not reserve ZIP file", fPin);
    fOriginalCount = static_cast<uint64_t>(zip_get_num_entries(fArchive, 0));
    zip_register_cancel_callback_with_state(fArchive, CancelCallback, nullptr, this);
}

TZipArchiveWriter::~TZipArchiveWriter() {
    Discard();
}

void TZipArchiveWriter::Discard() {
    if (fArchive)
        zip_discard(fArchive);
    fArchive = nullptr;
}

uint64_t TZipArchiveWriter::Add(const TZipEntryHeader& header, std::unique_ptr<IZipEntryReader> reader) {
    auto state = std::make_unique<TEntrySource>();
    state->Writer = this;
    state->Size = header.Size;
    state->Reader = std::move(reader);
    TEntrySource* entry = state.get();
    zip_source_t* source = zip_source_function(fArchive, EntrySourceCallback, entry);
    if (!source)
        RaiseZipError("Could not add to ZIP file", fPath, zip_get_error(fArchive));
    state.release();
    // A name that is not valid UTF-8 is stored as it is, without the UTF-8 mark.
    zip_int64_t index =
        zip_file_add(fArchive, header.Name.c_str(), source, ZIP_FL_ENC_GUESS | ZIP_FL_OVERWRITE);
    if (index < 0) {
        zip_source_free(source);
        RaiseZipError("Could not add to ZIP file", fPath, zip_get_error(fArchive));
    }
    entry->Index = static_cast<uint64_t>(index);
    if (zip_set_file_compression(fArchive, entry->Index, ZIP_CM_DEFLATE, 0) < 0 ||
        zip_file_set_dostime(fArchive, entry->Index, header.DosTime, header.DosDate, 0) < 0 ||
        zip_file_set_external_attributes(fArchive, entry->Index, 0, ZIP_OPSYS_DOS,
                                         header.ExternalAttributes) < 0) {
        std::string text = zip_strerror(fArchive);
        Remove(entry->Index);
        throw EInOutError("Could not add to ZIP file \"" + fPath + "\": " + text);
    }
    return entry->Index;
}

void TZipArchiveWriter::Remove(uint64_t index) {
    if (index < fOriginalCount)
        zip_unchange(fArchive, index);
    else
        zip_delete(fArchive, index);
}

TZipCloseResult TZipArchiveWriter::Close() {
    fEntryError = nullptr;
    zip_error_clear(fArchive);
    if (zip_close(fArchive) == 0) {
        fArchive = nullptr;
        return zcWritten;
    }
    zip_error_t* error = zip_get_error(fArchive);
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

bool TZipArchiveWriter::AskCancelled() noexcept {
    try {
        return fIsCancelled && fIsCancelled();
    } catch (...) {
        return true;
    }
}

} // namespace bh
