#include "support/temp_folder.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>

namespace bh::test {

namespace fs = std::filesystem;

TempFolder::TempFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/bh-test-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    fPath = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ec;
    // Restore permissions that a test took away, so everything can go.
    for (auto it = fs::recursive_directory_iterator(fPath, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec))
            ::chmod(it->path().c_str(), 0755);
    }
    ::chmod(fPath.c_str(), 0755);
    fs::remove_all(fPath, ec);
}

std::string TempFolder::WriteFile(const std::string& relative, const std::string& bytes) const {
    fs::path p = fs::path(fPath) / relative;
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out << bytes;
    return p.string();
}

std::string TempFolder::MakeFolder(const std::string& relative) const {
    fs::path p = fs::path(fPath) / relative;
    fs::create_directories(p);
    return p.string();
}

std::string TempFolder::MakePrivateFolder(const std::string& relative) const {
    const std::string path = MakeFolder(relative);
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::replace);
    return path;
}

} // namespace bh::test
