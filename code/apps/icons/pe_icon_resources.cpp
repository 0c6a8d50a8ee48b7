/*
 * Takes one icon group out of the bytes of a PE image and rebuilds it as an .ico file.
 * ExtractPeIcon has TPeResources locate the resource section, reads the type directories for
 * groups and images, picks a group by position or id, and lets AssembleIco join the group's
 * entries with their images. Bytes are read in place through TReader, which checks bounds. Errors
 * travel as a thrown TPeError and become a return code in ExtractPeIcon.
 */
#include "apps/icons/pe_icon_resources.h"

#include "apps/icons/ico_file.h"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <vector>

namespace bh {
namespace {

constexpr uint32_t kRtIcon = 3;
constexpr uint32_t kRtGroupIcon = 14;
constexpr uint32_t kSubdirectoryBit = 0x80000000u;
constexpr uint32_t kNameBit = 0x80000000u;

struct TPeError {
    TPeIconError Code;
};

// Reads little-endian numbers from a view of the bytes without copying them, so the underlying
// buffer must outlive the reader and the slices it returns.
class TReader {
public:
    explicit TReader(std::string_view bytes) : fBytes(bytes) {}

    // Comparing the size with what is left after the offset avoids the sum of the two, which could
    // wrap for large values.
    bool Fits(uint64_t offset, uint64_t size) const {
        return offset <= fBytes.size() && size <= fBytes.size() - offset;
    }
    uint32_t U16(uint64_t offset) const { return Byte(offset) | Byte(offset + 1) << 8; }
    uint32_t U32(uint64_t offset) const {
        return Byte(offset) | Byte(offset + 1) << 8 | Byte(offset + 2) << 16 | Byte(offset + 3) << 24;
    }
    std::string_view Slice(uint64_t offset, uint64_t size) const {
        if (!Fits(offset, size))
            throw TPeError{TPeIconError::Truncated};
        return fBytes.substr(offset, size);
    }

private:
    // U16 and U32 are built on this check, so a number that runs past the end throws instead of
    // reading outside the buffer.
    uint32_t Byte(uint64_t offset) const {
        if (offset >= fBytes.size())
            throw TPeError{TPeIconError::Truncated};
        return static_cast<uint8_t>(fBytes[offset]);
    }
    std::string_view fBytes;
};

struct TSection {
    uint32_t VirtualAddress;
    uint32_t VirtualSize;
    uint32_t RawOffset;
    uint32_t RawSize;
};

struct TResourceEntry {
    bool Named;
    uint32_t Id; // the id, or the name's offset for a named entry
    bool IsDirectory;
    uint32_t Offset; // below the resource root
};

// The constructor finds the resource root or throws, so the other methods can rely on fRootFile
// and fRootSize. Directory offsets count from that root, while the data of a leaf is given by its
// address in the loaded image and has to be mapped through the sections.
class TPeResources {
public:
    explicit TPeResources(std::string_view image) : fImage(image) { ReadHeaders(); }

    // The entries of the directory at `offset`; `ancestors` are the offsets of
    // the directories above it, which it may not be.
    std::vector<TResourceEntry> Directory(uint32_t offset, std::initializer_list<uint32_t> ancestors) {
        // A directory that points back to one above it is refused, so damaged data cannot send the
        // reader round in circles.
        for (uint32_t ancestor : ancestors)
            if (ancestor == offset)
                throw TPeError{TPeIconError::Loop};
        const uint64_t at = uint64_t(fRootFile) + offset;
        if (offset >= fRootSize || !fImage.Fits(at, 16) || fRootSize - offset < 16)
            throw TPeError{TPeIconError::Truncated};
        // The 16-byte directory header ends with two counts, named entries and then entries with
        // an id; the entries follow in the same order.
        const uint32_t count = fImage.U16(at + 12) + fImage.U16(at + 14);
        // The room left is divided by the entry size instead of multiplying the count: with 40
        // bytes left, 24 remain after the header, enough for 3 entries.
        if ((fRootSize - offset - 16) / 8 < count)
            throw TPeError{TPeIconError::Truncated};
        std::vector<TResourceEntry> entries;
        entries.reserve(count);
        for (uint32_t i = 0; i < count; ++i) {
            const uint64_t entry = at + 16 + uint64_t(i) * 8;
            const uint32_t name = fImage.U32(entry);
            const uint32_t data = fImage.U32(entry + 4);
            entries.push_back({(name & kNameBit) != 0, name & ~kNameBit, (data & kSubdirectoryBit) != 0,
                               data & ~kSubdirectoryBit});
        }
        return entries;
    }

    // The first leaf below a name-level entry of the type directory at
    // `typeOffset`: its language directory's first data.
    std::string_view FirstData(const TResourceEntry& entry, uint32_t typeOffset) {
        // An entry that leads straight to data, with no language level, is accepted as well.
        if (!entry.IsDirectory)
            return Data(entry.Offset);
        for (const TResourceEntry& language : Directory(entry.Offset, {0, typeOffset}))
            if (!language.IsDirectory)
                return Data(language.Offset);
        throw TPeError{TPeIconError::NoIcon};
    }

private:
    void ReadHeaders() {
        // A DOS header takes 64 bytes and starts with "MZ".
        if (!fImage.Fits(0, 64) || fImage.U16(0) != 0x5A4D)
            throw TPeError{TPeIconError::NotPe};
        // The field at 0x3C gives the file offset of the PE signature. The 24 bytes checked next
        // are the 4-byte signature and the 20-byte file header.
        const uint64_t pe = fImage.U32(0x3C);
        if (!fImage.Fits(pe, 24) || fImage.U32(pe) != 0x00004550)
            throw TPeError{TPeIconError::NotPe};
        const uint32_t sectionCount = fImage.U16(pe + 6);
        const uint32_t optionalSize = fImage.U16(pe + 20);
        const uint64_t optional = pe + 24;
        if (!fImage.Fits(optional, optionalSize))
            throw TPeError{TPeIconError::Truncated};
        // The magic tells PE32 (0x10B) from PE32+ (0x20B), whose wider fields move the directory
        // count and the directories 16 bytes further on.
        const uint32_t magic = optionalSize >= 2 ? fImage.U16(optional) : 0;
        uint64_t directories = 0;
        uint64_t countField = 0;
        if (magic == 0x10B) {
            countField = 92;
            directories = 96;
        } else if (magic == 0x20B) {
            countField = 108;
            directories = 112;
        } else {
            throw TPeError{TPeIconError::NotPe};
        }
        // The resource table is data directory 2.
        if (optionalSize < directories + 3 * 8 || fImage.U32(optional + countField) < 3)
            throw TPeError{TPeIconError::NoIcon};
        // Each data directory takes 8 bytes, address then size, so the third one starts 16 bytes
        // in.
        const uint32_t rootRva = fImage.U32(optional + directories + 16);
        const uint32_t rootSize = fImage.U32(optional + directories + 20);
        if (rootRva == 0 || rootSize == 0)
            throw TPeError{TPeIconError::NoIcon};
        // The section table follows the optional header at the size the file states, with 40 bytes
        // for each section.
        const uint64_t sections = optional + optionalSize;
        if (!fImage.Fits(sections, uint64_t(sectionCount) * 40))
            throw TPeError{TPeIconError::Truncated};
        for (uint32_t i = 0; i < sectionCount; ++i) {
            const uint64_t s = sections + uint64_t(i) * 40;
            fSections.push_back(
                {fImage.U32(s + 12), fImage.U32(s + 8), fImage.U32(s + 20), fImage.U32(s + 16)});
        }
        // The directories may lie anywhere in the section that holds the root,
        // not only inside the size the data directory gives.
        const TSection* section = SectionOf(rootRva);
        if (!section)
            throw TPeError{TPeIconError::Truncated};
        // Address 0x3010 in a section at 0x3000 with raw data at 0x1200 gives file offset 0x1210.
        // SectionOf has made sure that the distance is below RawSize, so the next subtraction
        // cannot wrap.
        fRootFile = uint64_t(section->RawOffset) + (rootRva - section->VirtualAddress);
        fRootSize = section->RawSize - (rootRva - section->VirtualAddress);
        if (!fImage.Fits(fRootFile, fRootSize) || fRootSize < 16)
            throw TPeError{TPeIconError::Truncated};
    }

    // Tests against the raw size, not the virtual one, so an address that the section does not
    // back with file bytes belongs to no section.
    const TSection* SectionOf(uint32_t rva) const {
        for (const TSection& section : fSections)
            if (rva >= section.VirtualAddress && rva - section.VirtualAddress < section.RawSize)
                return &section;
        return nullptr;
    }

    // Reads a 16-byte data entry below the root and returns the bytes it points to. The data may
    // lie in another section than the directories, but must end within the section where it
    // starts.
    std::string_view Data(uint32_t offset) {
        const uint64_t at = uint64_t(fRootFile) + offset;
        if (offset >= fRootSize || fRootSize - offset < 16)
            throw TPeError{TPeIconError::Truncated};
        const uint32_t rva = fImage.U32(at);
        const uint32_t size = fImage.U32(at + 4);
        const TSection* section = SectionOf(rva);
        if (!section || section->RawSize - (rva - section->VirtualAddress) < size)
            throw TPeError{TPeIconError::Truncated};
        return fImage.Slice(uint64_t(section->RawOffset) + (rva - section->VirtualAddress), size);
    }

    TReader fImage;
    std::vector<TSection> fSections;
    uint64_t fRootFile = 0;
    uint64_t fRootSize = 0;
};

std::optional<TResourceEntry> FindById(const std::vector<TResourceEntry>& entries, uint32_t id) {
    for (const TResourceEntry& entry : entries)
        if (!entry.Named && entry.Id == id)
            return entry;
    return std::nullopt;
}

// Expects iconEntries without named entries and sorted by id, as ExtractPeIcon prepares them,
// since the lookup is a binary search.
std::string AssembleIco(TPeResources& resources, const TResourceEntry& iconType,
                        const std::vector<TResourceEntry>& iconEntries, std::string_view group) {
    const TReader reader(group);
    // The group header has 6 bytes; the type at offset 2 is 1 for icons, and the count follows at
    // offset 4.
    if (!reader.Fits(0, 6) || reader.U16(2) != 1)
        throw TPeError{TPeIconError::NoIcon};
    const uint32_t count = reader.U16(4);
    if (count == 0 || count > kMaxIconGroupEntries || !reader.Fits(6, uint64_t(count) * 14))
        throw TPeError{count > kMaxIconGroupEntries ? TPeIconError::NoIcon : TPeIconError::Truncated};
    std::vector<TIcoImage> images;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t entry = 6 + uint64_t(i) * 14;
        const uint32_t id = reader.U16(entry + 12);
        const auto icon =
            std::lower_bound(iconEntries.begin(), iconEntries.end(), id,
                             [](const TResourceEntry& e, uint32_t value) { return e.Id < value; });
        // An id with no matching image is skipped, so the icon may have fewer sizes than its group
        // lists; an image that cannot be read throws and ends the whole extraction.
        if (icon == iconEntries.end() || icon->Id != id)
            continue;
        // A group entry is an .ico directory entry with the image's id in place of its offset.
        images.push_back({reader.Slice(entry, 8), resources.FirstData(*icon, iconType.Offset)});
    }
    if (images.empty())
        throw TPeError{TPeIconError::NoIcon};
    return WriteIcoBytes(images);
}

} // namespace

TPeIconError ExtractPeIcon(std::string_view image, int32_t iconIndex, std::string& icoBytes) {
    icoBytes.clear();
    if (image.size() > kMaxPeImageSize)
        return TPeIconError::NotPe;
    try {
        TPeResources resources(image);
        const std::vector<TResourceEntry> types = resources.Directory(0, {});
        const std::optional<TResourceEntry> groupType = FindById(types, kRtGroupIcon);
        const std::optional<TResourceEntry> iconType = FindById(types, kRtIcon);
        if (!groupType || !iconType || !groupType->IsDirectory || !iconType->IsDirectory)
            return TPeIconError::NoIcon;
        const std::vector<TResourceEntry> groups = resources.Directory(groupType->Offset, {0});
        std::vector<TResourceEntry> icons = resources.Directory(iconType->Offset, {0});
        // Images are looked up by id; the first of equal ids counts.
        std::erase_if(icons, [](const TResourceEntry& entry) { return entry.Named; });
        // The sort must be stable: equal ids keep their file order, and lower_bound then lands on
        // the first of them.
        std::stable_sort(icons.begin(), icons.end(),
                         [](const TResourceEntry& a, const TResourceEntry& b) { return a.Id < b.Id; });
        std::optional<TResourceEntry> group;
        // An index of zero or more is a position among all groups, named ones included, in
        // directory order. A negative one is a resource id: -5 asks for id 5. INT32_MIN is
        // excluded because its negation does not fit 32 bits.
        if (iconIndex >= 0) {
            if (static_cast<size_t>(iconIndex) < groups.size())
                group = groups[static_cast<size_t>(iconIndex)];
        } else if (iconIndex != INT32_MIN) {
            group = FindById(groups, static_cast<uint32_t>(-iconIndex));
        }
        if (!group)
            return TPeIconError::NoIcon;
        icoBytes = AssembleIco(resources, *iconType, icons, resources.FirstData(*group, groupType->Offset));
        return TPeIconError::None;
    } catch (const TPeError& error) {
        // Leaves the output empty for every error code that arrives this way.
        icoBytes.clear();
        return error.Code;
    }
}

} // namespace bh
