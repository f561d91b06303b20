#include <windows.h>

#include "platform/event.h"
#include "platform/profile.h"

#include <string_view>

namespace platform {

namespace {
const wchar_t* W(const char16_t* s) {
    return reinterpret_cast<const wchar_t*>(s);
}

bool Has(const char16_t* s, std::u16string_view chars) {
    return s && std::u16string_view(s).find_first_of(chars) != std::u16string_view::npos;
}
} // namespace

size_t ProfileReadString(const char16_t* section, const char16_t* key, const char16_t* defaultValue,
                         char16_t* out, size_t cap, const char16_t* file) {
    if (!out || cap == 0)
        return 0;
    DWORD size = cap > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<DWORD>(cap);
    if (!section || !key) { // the system would list names instead
        out[0] = 0;
        section = key = u"";
    }
    return GetPrivateProfileStringW(W(section), W(key), W(defaultValue),
                                    reinterpret_cast<wchar_t*>(out), size, W(file));
}

bool ProfileWriteString(const char16_t* section, const char16_t* key, const char16_t* value,
                        const char16_t* file) {
    // The same refusals as elsewhere: the system would write such text into the file as lines.
    if (!section || !file || !file[0] || Has(section, u"\r\n]") || Has(key, u"\r\n=") ||
        (key && std::u16string_view(key).find_first_not_of(u" \t") == std::u16string_view::npos) ||
        Has(value, u"\r\n")) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (!WritePrivateProfileStringW(W(section), W(key), W(value), W(file))) {
        SetLastError(static_cast<int>(GetLastError()));
        return false;
    }
    SetLastError(0);
    return true;
}

} // namespace platform
