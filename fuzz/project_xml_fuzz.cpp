// A project file's bytes: their encoding, the XML and the walk over it.
#include "storage/project_xml_metadata.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::string text;
    // Bytes the decoder refuses still go to the XML reader, unchanged.
    if (!bh::DecodeProjectFileText(bytes, text))
        text.assign(bytes);
    int checks = 0;
    // With -1 the callback never asks to stop and leaves checks at 0. With 5 it returns false five
    // times and true from the sixth call on.
    for (int stopAfter : {-1, 5}) {
        bh::TProjectXmlMetadata metadata;
        int32_t visits = 0;
        bool valid = bh::CollectProjectXmlMetadata(
            text, bh::TNameComparison::CaseInsensitive,
            [&] { return stopAfter >= 0 && ++checks > stopAfter; }, metadata, visits);
        if (valid != metadata.Valid || visits < 0)
            __builtin_trap();
    }
    return 0;
}
