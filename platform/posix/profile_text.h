#pragma once
// The bytes of a profile file as the UTF-8 text the INI document works on, and back. A file
// that starts with a UTF-16 byte-order mark (as the Windows profile functions read and the
// Windows build writes it) is UTF-16 in that byte order; any other file is UTF-8, with or
// without its mark (the document keeps a UTF-8 mark itself). A rewrite keeps the encoding.
#include <string>
#include <string_view>

namespace platform::posix {

enum class ProfileEncoding { Utf8, Utf16Le, Utf16Be };

ProfileEncoding DetectProfileEncoding(std::string_view bytes);
// Malformed UTF-16 (a lone surrogate, an odd last byte) becomes U+FFFD.
std::string DecodeProfileText(std::string_view bytes, ProfileEncoding encoding);
std::string EncodeProfileText(std::string_view utf8, ProfileEncoding encoding);

} // namespace platform::posix
