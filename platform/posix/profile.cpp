#include "platform/profile.h"

#include "platform/event.h"
#include "platform/posix/ini_document.h"
#include "platform/posix/profile_text.h"
#include "platform/posix/utf8_text.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {
// A settings file holds a few lines, but it is shared with the management program, whose own
// sections and comments it may carry, in UTF-16 at twice the bytes. The bound only keeps a
// file that is plainly no settings file (a log or a database put at its path) out of memory.
constexpr size_t kMaxFileSize = size_t{16} << 20;

// Opens `path` for reading when it is a regular file of at most kMaxFileSize bytes: the
// descriptor, or -1 with the system error code in `err` (ENOENT when it does not exist). A
// pipe or a device at that path would block or never end.
int OpenProfile(const std::string& path, int& err) {
    err = 0;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        err = errno;
        return -1;
    }
    struct stat st {};
    if (fstat(fd, &st) != 0)
        err = errno;
    else if (!S_ISREG(st.st_mode))
        err = EINVAL;
    else if (static_cast<unsigned long long>(st.st_size) > kMaxFileSize)
        err = EFBIG;
    if (err != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Reads up to `cap` bytes into `buf`; the count, 0 at the end, -1 with errno on failure.
ssize_t ReadSome(int fd, char* buf, size_t cap) {
    for (;;) {
        ssize_t n = read(fd, buf, cap);
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

// The whole file; 0, ENOENT when it does not exist, or another system error code.
int ReadWhole(const std::string& path, std::string& text) {
    text.clear();
    int err = 0;
    int fd = OpenProfile(path, err);
    if (fd < 0)
        return err;
    char buf[8192];
    while (err == 0) {
        ssize_t n = ReadSome(fd, buf, sizeof buf);
        if (n > 0) {
            text.append(buf, static_cast<size_t>(n));
            if (text.size() > kMaxFileSize)
                err = EFBIG;
        } else if (n == 0) {
            break;
        } else {
            err = errno;
        }
    }
    close(fd);
    if (err != 0)
        text.clear();
    return err;
}

// One key's value, read as the file goes past in blocks: the memory of a block and a line,
// whatever the file's size. nullopt when the file, the section or the key is missing or the
// file cannot be read.
std::optional<std::string> LookUp(const std::string& path, const std::string& section,
                                  const std::string& key) {
    int err = 0;
    int fd = OpenProfile(path, err);
    if (fd < 0)
        return std::nullopt;
    posix::IniLookup lookup(section, key);
    std::optional<posix::ProfileLineReader> lines;
    auto line = [&](std::string_view text) {
        lookup.Line(text);
        return !lookup.Done();
    };
    char buf[65536];
    bool ok = true;
    for (;;) {
        ssize_t n = ReadSome(fd, buf, sizeof buf);
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0)
            break;
        if (!lines)
            lines.emplace(posix::DetectProfileEncoding(std::string_view(buf, size_t(n))));
        if (!lines->Feed(std::string_view(buf, static_cast<size_t>(n)), line))
            break;
    }
    close(fd);
    if (!ok)
        return std::nullopt;
    if (lines && !lookup.Done())
        lines->End(line);
    return lookup.Value();
}

// The file as UTF-8 text, whatever its encoding, which `encoding` reports for a rewrite.
int ReadProfile(const std::string& path, std::string& text, posix::ProfileEncoding& encoding) {
    int err = ReadWhole(path, text);
    encoding = posix::DetectProfileEncoding(text);
    if (err == 0 && encoding != posix::ProfileEncoding::Utf8)
        text = posix::DecodeProfileText(text, encoding);
    return err;
}

int WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        done += static_cast<size_t>(n);
    }
    return 0;
}

// Replaces `path` by `text` through a temporary file beside it: a reader sees the old file or
// the new one, and a full disk or a crash leaves the old one intact.
int ReplaceFile(const std::string& path, const std::string& text, mode_t mode) {
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string temp = folder + (folder.back() == '/' ? "" : "/") + "." + base + ".XXXXXX";
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return errno;
    int err = WriteAll(fd, text);
    if (err == 0 && fchmod(fd, mode) != 0)
        err = errno;
    if (err == 0 && fsync(fd) != 0)
        err = errno;
    if (close(fd) != 0 && err == 0)
        err = errno;
    if (err == 0 && rename(temp.c_str(), path.c_str()) != 0)
        err = errno;
    if (err != 0)
        unlink(temp.c_str());
    return err;
}

mode_t NewFileMode() {
    // umask can only be read by setting it; this runs on the start-up thread.
    mode_t mask = umask(022);
    umask(mask);
    return 0666 & ~mask;
}

bool Fail(int err) {
    SetLastError(err);
    return false;
}
} // namespace

size_t ProfileReadString(const char16_t* section, const char16_t* key, const char16_t* defaultValue,
                         char16_t* out, size_t cap, const char16_t* file) {
    if (!out || cap == 0)
        return 0;
    std::u16string value;
    bool found = false;
    if (section && key) {
        auto got = LookUp(posix::ToUtf8(file), posix::ToUtf8(section), posix::ToUtf8(key));
        if (got) {
            value = posix::FromUtf8(*got);
            found = true;
        }
    }
    if (!found) {
        value = defaultValue ? defaultValue : u"";
        while (!value.empty() && (value.back() == u' ' || value.back() == u'\t'))
            value.pop_back();
    }
    size_t n = value.size() < cap - 1 ? value.size() : cap - 1;
    value.copy(out, n);
    out[n] = 0;
    return n;
}

ProfileRefusal ProfileFileRefusal(const char16_t* file) {
    int err = 0;
    const int fd = OpenProfile(posix::ToUtf8(file), err);
    if (fd >= 0) {
        char byte;
        if (ReadSome(fd, &byte, 1) < 0)
            err = errno;
        close(fd);
    }
    ProfileRefusal refusal;
    switch (err) {
    case 0:
    case ENOENT:
        break;
    case EINVAL:
        refusal.kind = ProfileRefusal::NotRegularFile;
        break;
    case EFBIG:
        refusal.kind = ProfileRefusal::TooLarge;
        refusal.limitMiB = static_cast<int>(kMaxFileSize >> 20);
        break;
    default:
        refusal.kind = ProfileRefusal::Unreadable;
        refusal.error = err;
        break;
    }
    return refusal;
}

ProfileNote ProfileFileNote(const char16_t* file) {
    int err = 0;
    const int fd = OpenProfile(posix::ToUtf8(file), err);
    if (fd < 0)
        return ProfileNote::None;
    // The same start of the file as the reading looks at.
    std::string sample(posix::kEncodingSample, '\0');
    size_t got = 0;
    while (got < sample.size()) {
        const ssize_t n = ReadSome(fd, sample.data() + got, sample.size() - got);
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    sample.resize(got);
    if (sample.empty())
        return ProfileNote::None;
    bool marked = true;
    switch (posix::DetectProfileEncoding(sample, &marked)) {
    case posix::ProfileEncoding::Utf16Le:
        return marked ? ProfileNote::None : ProfileNote::Utf16LeWithoutMark;
    case posix::ProfileEncoding::Utf16Be:
        return marked ? ProfileNote::None : ProfileNote::Utf16BeWithoutMark;
    case posix::ProfileEncoding::Cp1251:
        return ProfileNote::Cp1251;
    case posix::ProfileEncoding::Utf8:
        break;
    }
    return sample.find('\0') != std::string::npos ? ProfileNote::ZeroBytesInUtf8
                                                  : ProfileNote::None;
}

bool ProfileWriteString(const char16_t* section, const char16_t* key, const char16_t* value,
                        const char16_t* file) {
    if (!section || !file || !file[0])
        return Fail(EINVAL);
    if (!IsWritableProfileEntry(section, key, value))
        return Fail(EINVAL);
    std::string s = posix::ToUtf8(section), k = posix::ToUtf8(key), v = posix::ToUtf8(value);

    // A link is written through, not replaced by a file.
    std::string path = posix::ToUtf8(file);
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char resolved[PATH_MAX];
        if (realpath(path.c_str(), resolved))
            path = resolved;
    }

    std::string text;
    posix::ProfileEncoding encoding;
    int err = ReadProfile(path, text, encoding);
    bool exists = err == 0;
    if (err != 0 && err != ENOENT)
        return Fail(err); // never replace a file that could not be read
    if (!exists && !value)
        return true; // nothing to remove

    posix::IniDocument doc(text);
    if (!key)
        doc.RemoveSection(s);
    else if (!value)
        doc.RemoveKey(s, k);
    else
        doc.Set(s, k, v);

    mode_t mode = exists && stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : NewFileMode();
    err = ReplaceFile(path, posix::EncodeProfileText(doc.Text(), encoding), mode);
    if (err != 0)
        return Fail(err);
    SetLastError(0);
    return true;
}

} // namespace platform
