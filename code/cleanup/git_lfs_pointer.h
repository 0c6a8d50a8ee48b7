#pragma once
// git-lfs pointers, read and written as git-lfs reads and writes them, so
// that the inspection can stand in for git-lfs's clean filter: a working
// file that is itself a small pointer goes to Git as it is, any other goes
// as the pointer of its SHA-256 and size. The bytes are outside data: the
// reader takes any.

#include <cstdint>
#include <string>
#include <string_view>

namespace bh {

struct TLfsPointer {
    std::string Oid; // 64 characters after "sha256:"
    int64_t Size = 0;
};

// Whether git-lfs takes the bytes for a pointer: "version", "oid sha256:"
// and "size" lines in that order, of a known version, with "ext-N-name"
// lines between them at most.
bool ParseLfsPointer(std::string_view bytes, TLfsPointer& pointer);

// A working file shorter than this that is a pointer goes to Git unchanged.
constexpr int64_t kLfsPassThroughSize = 512;

// The pointer git-lfs writes for content of the SHA-256 (lower-case
// hexadecimal) and size; an empty file stays empty.
std::string LfsPointerText(std::string_view sha256Hex, int64_t size);

// The name Git gives a blob of the bytes, in the repository's object format.
std::string GitBlobName(std::string_view bytes, bool sha256Objects);

} // namespace bh
