#pragma once
// Real file-system trouble for tests that run as root: a tiny tmpfs that a filler fills up,
// and a folder mounted read-only over itself (root writes through file modes, not through a
// read-only mount). Without the right to mount, Mounted() is false and the test skips.
#ifndef _WIN32
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/mount.h>

class SmallFileSystem {
public:
    explicit SmallFileSystem(const std::filesystem::path& dir, const char* size = "size=768k")
        : m_dir(dir) {
        std::filesystem::create_directories(dir);
        m_mounted = mount("tmpfs", dir.c_str(), "tmpfs", 0, size) == 0;
    }
    ~SmallFileSystem() {
        if (m_mounted)
            umount2(m_dir.c_str(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;
    bool Mounted() const { return m_mounted; }
    // Writes a file until the file system is full.
    void Fill(const std::filesystem::path& file) {
        std::ofstream out(file, std::ios::binary);
        const std::string block(4096, 'x');
        while (out.write(block.data(), block.size()) && out.flush()) {
        }
    }

private:
    std::filesystem::path m_dir;
    bool m_mounted = false;
};

// `dir` mounted over itself; SetReadOnly switches it between read-only and writable.
class BindMount {
public:
    explicit BindMount(const std::filesystem::path& dir) : m_dir(dir) {
        m_mounted = mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) == 0;
    }
    ~BindMount() {
        if (m_mounted)
            umount2(m_dir.c_str(), MNT_DETACH);
    }
    BindMount(const BindMount&) = delete;
    BindMount& operator=(const BindMount&) = delete;
    bool Mounted() const { return m_mounted; }
    bool SetReadOnly(bool readOnly) {
        const unsigned long flags = MS_REMOUNT | MS_BIND | (readOnly ? MS_RDONLY : 0);
        return m_mounted && mount(nullptr, m_dir.c_str(), nullptr, flags, nullptr) == 0;
    }

private:
    std::filesystem::path m_dir;
    bool m_mounted = false;
};
#endif
