/*
 * Connects libzip's C callback to a C++ object, answering error queries and deletion here and
 * passing other commands to Run.
 */
#include "platform/zip_source_object.h"

namespace bh {

zip_int64_t ZipSourceObjectCallback(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto* object = static_cast<TZipSourceObject*>(state);
    switch (command) {
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&object->fError, data, length);
    case ZIP_SOURCE_FREE:
        delete object;
        return 0;
    default:
        return object->Run(data, length, command);
    }
}

zip_source_t* CreateZipSource(std::unique_ptr<TZipSourceObject> object, zip_error_t* error) {
    zip_source_t* source = zip_source_function_create(ZipSourceObjectCallback, object.get(), error);
    // Ownership passes to the source only once it exists; otherwise the unique_ptr deletes the
    // object.
    if (source)
        object.release();
    return source;
}

} // namespace bh
