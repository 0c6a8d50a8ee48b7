#pragma once
// A fresh folder below the temporary folder, removed with everything in it
// when the object goes.

#include <string>

namespace bh::test {

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return fPath; }
    // The path of a relative name inside the folder.
    std::string operator/(const std::string& relative) const { return fPath + "/" + relative; }

    // Writes a file (creating its folders) and returns its path.
    std::string WriteFile(const std::string& relative, const std::string& bytes) const;
    // Creates a folder (with its parents) and returns its path.
    std::string MakeFolder(const std::string& relative) const;
    // The same, closed to others (0700), as a runtime folder must be to be used.
    std::string MakePrivateFolder(const std::string& relative) const;

private:
    std::string fPath;
};

} // namespace bh::test
