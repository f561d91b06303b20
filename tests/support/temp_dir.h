#pragma once
// A fresh folder for one test in the system's temporary folder, on every platform.
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

// Creates the folder and returns its path; an empty path when none could be made.
inline std::filesystem::path MakeTempDir(const std::string& prefix) {
    std::random_device random;
    std::error_code ec;
    const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    for (int attempt = 0; attempt < 100 && !ec; ++attempt) {
        std::filesystem::path dir = base / (prefix + "-" + std::to_string(random()));
        if (std::filesystem::create_directory(dir, ec))
            return dir;
        ec.clear();
    }
    return {};
}

// Removes a test's folder; on Windows a file still open stays behind rather than failing.
inline void RemoveTempDir(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}
