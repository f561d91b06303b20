#include <windows.h>

#include "platform/event.h"
#include "platform/profile.h"

#include <string_view>

namespace platform {

namespace {
const wchar_t* W(const char16_t* s) {
    return reinterpret_cast<const wchar_t*>(s);
}

// The profile functions make a new file in the ANSI code page, which loses every character
// outside it (a Cyrillic folder in a path). A file that starts with the UTF-16LE byte order
// mark is read and written in Unicode, so a missing file is first made as just that mark.
// An existing file is left as it is: whatever made it chose its encoding.
void CreateUnicodeProfile(const char16_t* file) {
    HANDLE h =
        CreateFileW(W(file), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return; // it exists (another writer was first), or the write below reports the failure
    static const unsigned char kBom[] = {0xFF, 0xFE};
    DWORD written = 0;
    WriteFile(h, kBom, sizeof kBom, &written, nullptr);
    CloseHandle(h);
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

ProfileRefusal ProfileFileRefusal(const char16_t*) {
    return {};
}

ProfileNote ProfileFileNote(const char16_t*) {
    return ProfileNote::None;
}

bool ProfileWriteString(const char16_t* section, const char16_t* key, const char16_t* value,
                        const char16_t* file) {
    // The same refusals as elsewhere: the system would write such text into the file as lines.
    if (!file || !file[0] || !IsWritableProfileEntry(section, key, value)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (key && value && GetFileAttributesW(W(file)) == INVALID_FILE_ATTRIBUTES)
        CreateUnicodeProfile(file);
    if (!WritePrivateProfileStringW(W(section), W(key), W(value), W(file))) {
        SetLastError(static_cast<int>(GetLastError()));
        return false;
    }
    SetLastError(0);
    return true;
}

} // namespace platform
