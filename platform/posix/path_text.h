#pragma once
// Device paths between the core's UTF-16 and the file system's bytes, which need not be
// UTF-8: a path read from the system reaches open() again byte for byte (bytes that are not
// UTF-8 travel as lone surrogates, see utf::OnError::KeepBytes). Fixed buffers: the working
// path allocates nothing.
#include "platform/utf_convert.h"

#include <cerrno>
#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// The terminated UTF-16 path `in` (nullptr: empty) as bytes into `out` of `cap`, terminated.
// 0; ENAMETOOLONG when it does not fit (nothing is cut); EILSEQ when it holds a lone
// surrogate that stands for no byte.
inline int PathToBytes(const char16_t* in, char* out, size_t cap) {
    if (cap == 0)
        return ENAMETOOLONG;
    const std::u16string_view path = in ? std::u16string_view(in) : std::u16string_view();
    const utf::Converted r = utf::ToUtf8(path, out, cap - 1, utf::OnError::KeepBytes);
    if (!r.ok)
        return EILSEQ;
    if (r.full)
        return ENAMETOOLONG;
    out[r.written] = 0;
    return 0;
}

// A path the system handed over (UTF-8 where it is), as UTF-16; every byte string has its
// form, and PathToBytes gives the bytes back.
inline std::u16string PathFromUtf8(std::string_view path) {
    return utf::ToUtf16(path, utf::OnError::KeepBytes);
}

} // namespace platform
