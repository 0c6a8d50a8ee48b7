/*
 * Makes Windows registry hives for tests. hivex can only edit a hive that exists, so
 * EmptyHiveBytes lays out a minimal one by hand, and the HiveWriter constructor writes it to disk
 * and opens it. The typed setters encode their value as raw bytes and pass it to Set, which finds
 * or creates the key through Node. Changes stay in memory until Commit writes them to the same
 * path; failures throw with the text of errno.
 */
#include "support/hive_builder.h"

#include "platform/text.h"

#include <cstring>
#include <fstream>
#include <hivex.h>
#include <stdexcept>

namespace bh::test {

namespace {

// Little-endian on any host: 0x1000 becomes 00 10 00 00. The bytes must already exist, as the
// string is not grown.
void Put32(std::string& bytes, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = static_cast<char>(value >> (8 * i));
}

void Put16(std::string& bytes, size_t offset, uint16_t value) {
    bytes[offset] = static_cast<char>(value);
    bytes[offset + 1] = static_cast<char>(value >> 8);
}

[[noreturn]] void Fail(const std::string& what) {
    // Takes errno as it stands, so call it straight after the call that failed.
    throw std::runtime_error("hive writer: " + what + ": " + std::strerror(errno));
}

} // namespace

std::string EmptyHiveBytes() {
    // A base block of 0x1000 bytes and one hbin of the same size; fields not set below stay 0.
    std::string b(0x2000, '\0');
    // Base block.
    std::memcpy(&b[0], "regf", 4);
    Put32(b, 0x04, 1); // sequence numbers, equal: the hive is clean
    Put32(b, 0x08, 1);
    Put32(b, 0x14, 1);      // major version
    Put32(b, 0x18, 5);      // minor version
    Put32(b, 0x1C, 0);      // primary file
    Put32(b, 0x20, 1);      // direct memory load
    // Cell offsets count from file offset 0x1000, so 0x20, just behind the hbin's 32-byte header,
    // is 0x1020 in the file.
    Put32(b, 0x24, 0x20);   // root cell, relative to the first hbin
    Put32(b, 0x28, 0x1000); // size of the hbins
    Put32(b, 0x2C, 1);      // clustering factor
    // The checksum is the XOR of the 127 little-endian words before 0x1FC, so every field of the
    // header must be set before this loop.
    uint32_t sum = 0;
    for (size_t i = 0; i < 0x1FC; i += 4)
        sum ^= static_cast<uint8_t>(b[i]) | static_cast<uint8_t>(b[i + 1]) << 8 |
               static_cast<uint8_t>(b[i + 2]) << 16 |
               static_cast<uint32_t>(static_cast<uint8_t>(b[i + 3])) << 24;
    Put32(b, 0x1FC, sum);

    // The hbin.
    const size_t hbin = 0x1000;
    std::memcpy(&b[hbin], "hbin", 4);
    Put32(b, hbin + 0x04, 0);
    Put32(b, hbin + 0x08, 0x1000);

    // The root key: an nk cell of 80 bytes and its name, 8-byte aligned.
    const size_t nk = hbin + 0x20;
    const std::string rootName = "ROOT";
    // 80 + 4 + 7 = 91, rounded down to a multiple of 8, gives 88 bytes; the security cell then
    // starts at 0x1020 + 0x58 = 0x1078.
    const size_t nkSize = (80 + rootName.size() + 7) & ~size_t{7};
    const size_t sk = nk + nkSize;
    // A negative size marks a cell in use: -88 is stored as 0xFFFFFFA8.
    Put32(b, nk, static_cast<uint32_t>(-static_cast<int32_t>(nkSize)));
    std::memcpy(&b[nk + 4], "nk", 2);
    Put16(b, nk + 6, 0x2C);                                // hive entry, no delete, compressed name
    // 0xFFFFFFFF stands for no cell, here and in the empty lists below; 0 would be read as an
    // offset.
    Put32(b, nk + 0x14, 0xFFFFFFFF);                       // parent
    Put32(b, nk + 0x20, 0xFFFFFFFF);                       // subkey list
    Put32(b, nk + 0x24, 0xFFFFFFFF);                       // volatile subkey list
    Put32(b, nk + 0x2C, 0xFFFFFFFF);                       // value list
    Put32(b, nk + 0x30, static_cast<uint32_t>(sk - hbin)); // security cell
    Put32(b, nk + 0x34, 0xFFFFFFFF);                       // class name
    Put16(b, nk + 0x4C, static_cast<uint16_t>(rootName.size()));
    std::memcpy(&b[nk + 0x50], rootName.data(), rootName.size());

    // Its security cell: a self-relative descriptor without owner, group or lists.
    const size_t skSize = 48;
    // 24 bytes before the descriptor and its 20 bytes make 44, rounded up to 48.
    Put32(b, sk, static_cast<uint32_t>(-static_cast<int32_t>(skSize)));
    std::memcpy(&b[sk + 4], "sk", 2);
    Put32(b, sk + 0x08, static_cast<uint32_t>(sk - hbin)); // next, previous: itself
    Put32(b, sk + 0x0C, static_cast<uint32_t>(sk - hbin));
    Put32(b, sk + 0x10, 1); // reference count
    Put32(b, sk + 0x14, 20);
    b[sk + 0x18] = 1;            // revision
    Put16(b, sk + 0x1A, 0x8000); // self-relative

    // The rest of the hbin is one free cell.
    const size_t rest = sk + skSize;
    // A positive size marks free space. The cells must fill the hbin without a gap: from 0x10A8 to
    // 0x2000 leaves 0xF58 bytes.
    Put32(b, rest, static_cast<uint32_t>(hbin + 0x1000 - rest));
    return b;
}

std::string HiveWriter::Utf16Data(const std::string& text) {
    // Low byte first, with the closing zero unit counted in the data: "A" gives 41 00 00 00, and
    // an empty text 00 00.
    std::u16string units = Utf8ToUtf16(text);
    std::string data;
    for (char16_t u : units) {
        data.push_back(static_cast<char>(u & 0xFF));
        data.push_back(static_cast<char>(u >> 8));
    }
    data.append(2, '\0');
    return data;
}

HiveWriter::HiveWriter(std::string path) : fPath(std::move(path)) {
    {
        // The inner block closes the stream, so the bytes are in the file before hivex opens it.
        std::ofstream out(fPath, std::ios::binary | std::ios::trunc);
        const std::string bytes = EmptyHiveBytes();
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out)
            Fail("cannot write " + fPath);
    }
    fHive = hivex_open(fPath.c_str(), HIVEX_OPEN_WRITE);
    if (!fHive)
        Fail("cannot open " + fPath);
}

HiveWriter::~HiveWriter() {
    // Closing drops whatever was not committed.
    if (fHive)
        hivex_close(fHive);
}

// Walks down from the root and creates each key that is missing. Empty parts are skipped, so
// leading, doubled or trailing backslashes do no harm, and an empty path gives the root itself.
size_t HiveWriter::Node(const std::string& keyPath) {
    size_t node = hivex_root(fHive);
    size_t pos = 0;
    while (pos < keyPath.size()) {
        size_t end = keyPath.find('\\', pos);
        if (end == std::string::npos)
            end = keyPath.size();
        const std::string name = keyPath.substr(pos, end - pos);
        pos = end + 1;
        if (name.empty())
            continue;
        size_t child = hivex_node_get_child(fHive, node, name.c_str());
        if (child == 0) {
            child = hivex_node_add_child(fHive, node, name.c_str());
            if (child == 0)
                Fail("cannot add key " + name);
        }
        node = child;
    }
    return node;
}

void HiveWriter::AddKey(const std::string& keyPath) {
    Node(keyPath);
}

void HiveWriter::Set(const std::string& keyPath, const std::string& name, uint32_t type,
                     const std::string& data) {
    // The struct only borrows the caller's strings, which outlive the call. A value of the same
    // name is replaced and the key's others stay.
    hive_set_value value{};
    value.key = const_cast<char*>(name.c_str());
    value.t = static_cast<hive_type>(type);
    value.len = data.size();
    value.value = const_cast<char*>(data.data());
    if (hivex_node_set_value(fHive, Node(keyPath), &value, 0) != 0)
        Fail("cannot set value " + name);
}

void HiveWriter::SetValues(const std::string& keyPath, const std::vector<Value>& values) {
    size_t node = Node(keyPath);
    std::vector<hive_set_value> list;
    // By reference, since the list keeps pointers into these strings until the call below. Unlike
    // Set, that call replaces all values the key had.
    for (const Value& v : values) {
        hive_set_value value{};
        value.key = const_cast<char*>(v.Name.c_str());
        value.t = static_cast<hive_type>(v.Type);
        value.len = v.Data.size();
        value.value = const_cast<char*>(v.Data.data());
        list.push_back(value);
    }
    if (hivex_node_set_values(fHive, node, list.size(), list.data(), 0) != 0)
        Fail("cannot set the values of " + keyPath);
}

void HiveWriter::SetString(const std::string& keyPath, const std::string& name, const std::string& text) {
    Set(keyPath, name, 1, Utf16Data(text));
}

void HiveWriter::SetExpandString(const std::string& keyPath, const std::string& name,
                                 const std::string& text) {
    Set(keyPath, name, 2, Utf16Data(text));
}

void HiveWriter::SetMultiString(const std::string& keyPath, const std::string& name,
                                const std::vector<std::string>& items) {
    std::string data;
    for (const auto& item : items) {
        std::string one = Utf16Data(item);
        data += one;
    }
    // Each item brings its own zero and one more ends the list: "a" and "b" give 61 00 00 00 62 00
    // 00 00 00 00. An empty item would look like that end to a reader.
    data.append(2, '\0');
    Set(keyPath, name, 7, data);
}

void HiveWriter::SetDword(const std::string& keyPath, const std::string& name, uint32_t value) {
    std::string data(4, '\0');
    Put32(data, 0, value);
    Set(keyPath, name, 4, data);
}

void HiveWriter::SetQword(const std::string& keyPath, const std::string& name, uint64_t value) {
    std::string data(8, '\0');
    // The low half goes first, which makes the eight bytes little-endian as a whole.
    Put32(data, 0, static_cast<uint32_t>(value));
    Put32(data, 4, static_cast<uint32_t>(value >> 32));
    Set(keyPath, name, 11, data);
}

void HiveWriter::SetBinary(const std::string& keyPath, const std::string& name, const std::string& bytes) {
    Set(keyPath, name, 3, bytes);
}

void HiveWriter::Commit() {
    // Overwrites the file the constructor made; until then it holds only the empty hive.
    if (hivex_commit(fHive, fPath.c_str(), 0) != 0)
        Fail("cannot commit " + fPath);
}

} // namespace bh::test
