#pragma once
// UTF-8 <-> UTF-16 for the POSIX side of the platform layer, whose system calls take UTF-8
// paths. Malformed input turns into U+FFFD instead of being dropped (utf::OnError::Replace);
// device paths use path_text.h, which keeps their bytes.
#include <string>
#include <string_view>

namespace platform::posix {

std::string ToUtf8(std::u16string_view text);
std::u16string FromUtf8(std::string_view text);
// A terminated UTF-16 text (nullptr: empty) as UTF-8.
std::string ToUtf8(const char16_t* text);

} // namespace platform::posix
