#pragma once
// Byte strings written as lists of numbers, for tests of binary contents.

#include <initializer_list>
#include <string>

namespace bh::test {

inline std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values)
        out.push_back(static_cast<char>(v));
    return out;
}

} // namespace bh::test
