#pragma once
// Windows registry hive files made in the tests. libhivex cannot create a
// hive, so the 8 KiB empty hive (base block, one hbin with the root key and
// its security cell) is written here and then filled with libhivex's write
// calls.

#include <cstdint>
#include <string>
#include <vector>

typedef struct hive_h hive_h;

namespace bh::test {

// The bytes of a hive that holds nothing but its root key.
std::string EmptyHiveBytes();

class HiveWriter {
public:
    // Writes the empty hive at `path` and opens it for filling.
    explicit HiveWriter(std::string path);
    ~HiveWriter();
    HiveWriter(const HiveWriter&) = delete;
    HiveWriter& operator=(const HiveWriter&) = delete;

    // Creates the key and its missing parents ("A\B\C").
    void AddKey(const std::string& keyPath);
    void SetString(const std::string& keyPath, const std::string& name, const std::string& text);
    void SetExpandString(const std::string& keyPath, const std::string& name, const std::string& text);
    void SetMultiString(const std::string& keyPath, const std::string& name,
                        const std::vector<std::string>& items);
    void SetDword(const std::string& keyPath, const std::string& name, uint32_t value);
    void SetQword(const std::string& keyPath, const std::string& name, uint64_t value);
    void SetBinary(const std::string& keyPath, const std::string& name, const std::string& bytes);
    // Replaces every value of the key at once (much faster for many values).
    struct Value {
        std::string Name;
        uint32_t Type = 1;
        std::string Data; // raw bytes as the hive stores them
    };
    void SetValues(const std::string& keyPath, const std::vector<Value>& values);

    // Writes the hive back to its file; the writer stays usable.
    void Commit();

    // The raw bytes of a string as the hive stores it (UTF-16LE with a NUL).
    static std::string Utf16Data(const std::string& text);

private:
    size_t Node(const std::string& keyPath);
    void Set(const std::string& keyPath, const std::string& name, uint32_t type, const std::string& data);

    std::string fPath;
    hive_h* fHive = nullptr;
};

} // namespace bh::test
