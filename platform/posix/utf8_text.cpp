#include "platform/posix/utf8_text.h"

#include "platform/utf_convert.h"

namespace platform::posix {

std::string ToUtf8(std::u16string_view s) {
    return utf::ToUtf8(s);
}

std::string ToUtf8(const char16_t* text) {
    return text ? ToUtf8(std::u16string_view(text)) : std::string();
}

std::u16string FromUtf8(std::string_view s) {
    return utf::ToUtf16(s);
}

} // namespace platform::posix
