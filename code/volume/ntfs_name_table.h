#pragma once
// Every name of a volume kept once: a list of names and an open-addressing
// index from name to position. Names compare ordinally (Readme and README
// are two entries).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bh {

class TNtfsNameTable {
public:
    // Room for `expectedNames` names without growth steps.
    explicit TNtfsNameTable(size_t expectedNames = 0);

    // Makes room for `expectedNames` names in all.
    void Reserve(size_t expectedNames);

    // The name's position, adding it when new.
    int32_t Intern(std::string_view name);
    const std::string& operator[](size_t index) const { return fNames[index]; }
    // The entry, raising "List index out of bounds (%d)" outside the table.
    const std::string& At(int64_t index) const;
    size_t Count() const { return fNames.size(); }

private:
    void Grow();

    std::vector<std::string> fNames;
    std::vector<uint64_t> fHashes; // per name
    std::vector<int32_t> fSlots;   // name positions, -1 for empty
    size_t fMask = 0;
};

} // namespace bh
