#pragma once
// A fresh folder for one test in the system's temporary folder, on every platform.
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

// Creates the folder, for this user only (as mkdtemp does), and returns its path; an empty path
// when none could be made.
inline std::filesystem::path MakeTempDir(const std::string& prefix) {
    std::random_device random;
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    for (int attempt = 0; attempt < 100 && !ec; ++attempt) {
        std::filesystem::path dir = base / (prefix + "-" + std::to_string(random()));
        if (std::filesystem::create_directory(dir, ec)) {
            std::filesystem::permissions(dir, std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::replace, ec);
            return dir;
        }
        ec.clear();
    }
    return {};
}

// Removes a test's folder; on Windows a file still open stays behind rather than failing.
inline void RemoveTempDir(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

// A test's folder for the life of the object, removed with everything in it.
class TempDir {
public:
    explicit TempDir(const std::string& prefix = "kv-test") : m_dir(MakeTempDir(prefix)) {}
    ~TempDir() {
        if (!m_dir.empty())
            RemoveTempDir(m_dir);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    bool Made() const { return !m_dir.empty(); }
    const std::filesystem::path& Dir() const { return m_dir; }
    // The folder as a narrow path, for building file names with "/".
    std::string Path() const { return m_dir.string(); }

private:
    std::filesystem::path m_dir;
};
