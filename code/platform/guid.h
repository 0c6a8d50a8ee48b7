#pragma once
// A GUID in the Windows memory layout (Data1 and the two 16-bit parts
// little-endian, then the 8 bytes of Data4), as file formats store it.

#include <cstddef>
#include <cstdint>
#include <string>

namespace bh {

struct TGUID {
    uint32_t Data1 = 0;
    uint16_t Data2 = 0;
    uint16_t Data3 = 0;
    uint8_t Data4[8] = {};

    bool IsEmpty() const { return *this == TGUID{}; }
    friend bool operator==(const TGUID&, const TGUID&) = default;
};

// Fills the buffer from the kernel's random source; false when that source fails.
bool FillRandomBytes(void* buffer, size_t count);

// A new random (version 4) GUID from the kernel's random source; false when
// that source fails.
bool CreateGuid(TGUID& out);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hexadecimal.
std::string GuidToString(const TGUID& guid);
// The 32 hexadecimal digits alone, upper case.
std::string GuidToHex(const TGUID& guid);

} // namespace bh
