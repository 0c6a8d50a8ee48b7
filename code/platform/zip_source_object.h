#pragma once
// A libzip source answered by a C++ object, which the source owns. Errors
// are kept in the object for libzip to ask; the source's end deletes it.
// Used by the ZIP writer and reader only.

#include <memory>
#include <zip.h>

namespace bh {

class TZipSourceObject {
public:
    TZipSourceObject() { zip_error_init(&fError); }
    virtual ~TZipSourceObject() { zip_error_fini(&fError); }
    TZipSourceObject(const TZipSourceObject&) = delete;
    TZipSourceObject& operator=(const TZipSourceObject&) = delete;

    // Answers every command but ZIP_SOURCE_ERROR and ZIP_SOURCE_FREE; -1
    // after Fail() for a failure. Must not raise.
    virtual zip_int64_t Run(void* data, zip_uint64_t length, zip_source_cmd_t command) noexcept = 0;

protected:
    zip_int64_t Fail(int zipError, int systemError = 0) {
        zip_error_set(&fError, zipError, systemError);
        return -1;
    }
    zip_error_t* GetError() { return &fError; }

private:
    zip_error_t fError;

    friend zip_int64_t ZipSourceObjectCallback(void*, void*, zip_uint64_t, zip_source_cmd_t);
};

// The source over `object`; on failure (NULL, `error` set) the object is gone too.
zip_source_t* CreateZipSource(std::unique_ptr<TZipSourceObject> object, zip_error_t* error);

} // namespace bh
