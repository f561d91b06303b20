// The resources linked into a Windows program, read back through the system's own functions
// from the test program's file, which carries the same resource script as the station.
#include "res/string_table.h"
#include "tests/win32/win32_env.h"

#include <gtest/gtest.h>
#include <string_view>
#include <vector>

using namespace win32_test;

namespace {
std::u16string VersionString(const std::vector<char>& data, const wchar_t* key) {
    void* value = nullptr;
    UINT length = 0;
    std::wstring path = std::wstring(L"\\StringFileInfo\\041904b0\\") + key;
    if (!VerQueryValueW(data.data(), path.c_str(), &value, &length) || length == 0)
        return u"";
    return U(static_cast<const wchar_t*>(value));
}
} // namespace

TEST(Win32Resources, VersionResourceOfTheBuiltFile) {
    wchar_t file[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(nullptr, file, MAX_PATH), 0u);
    DWORD handle = 0;
    DWORD size = GetFileVersionInfoSizeW(file, &handle);
    ASSERT_GT(size, 0u) << GetLastError();
    std::vector<char> data(size);
    ASSERT_TRUE(GetFileVersionInfoW(file, 0, size, data.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    ASSERT_GE(length, sizeof(VS_FIXEDFILEINFO));
    wchar_t text[64];
    swprintf(text, 64, L"%i.%i.%i.%i", HIWORD(fixed->dwFileVersionMS),
             LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS),
             LOWORD(fixed->dwFileVersionLS));
    EXPECT_STREQ(text, L"1.0.3.1");

    WORD* translation = nullptr;
    ASSERT_TRUE(VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation",
                               reinterpret_cast<void**>(&translation), &length));
    ASSERT_GE(length, 4u);
    EXPECT_EQ(translation[0], 0x0419); // Russian
    EXPECT_EQ(translation[1], 1200);   // Unicode
    for (const wchar_t* key :
         {L"FileDescription", L"InternalName", L"OriginalFilename", L"ProductName"})
        EXPECT_EQ(VersionString(data, key), u"Keyvane") << key;
    // The names the Debian package gives the maintainer and the copyright holder.
    EXPECT_EQ(VersionString(data, L"CompanyName"), u"Keyvane developers");
    EXPECT_EQ(VersionString(data, L"LegalCopyright"), u"© 2026 Keyvane developers");
}

// Every text of the table, Russian and with its line breaks, as LoadStringW returns it.
TEST(Win32Resources, StringTableMatchesTheProgramsTexts) {
    ASSERT_GT(kStringTableSize, 60);
    HINSTANCE self = GetModuleHandleW(nullptr);
    for (int i = 0; i < kStringTableSize; ++i) {
        const StringEntry& e = kStringTable[i];
        wchar_t buffer[1024];
        int n = LoadStringW(self, static_cast<UINT>(e.id), buffer, 1024);
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(buffer), n),
                  std::u16string(e.text))
            << "id " << e.id;
    }
    wchar_t buffer[16] = L"x";
    EXPECT_EQ(LoadStringW(self, 65000, buffer, 16), 0) << "an unknown id has no text";
}

TEST(Win32Resources, IconPictureAndManifest) {
    HINSTANCE self = GetModuleHandleW(nullptr);
    // Every size the shell asks for is drawn, not scaled, in 32-bit colour.
    for (int size : {16, 32, 48, 256}) {
        HANDLE icon = LoadImageW(self, MAKEINTRESOURCEW(101), IMAGE_ICON, size, size, 0);
        EXPECT_NE(icon, nullptr) << size;
        if (!icon)
            continue;
        ICONINFO info{};
        ASSERT_TRUE(GetIconInfo(static_cast<HICON>(icon), &info));
        BITMAP colour{};
        ASSERT_TRUE(GetObjectW(info.hbmColor, sizeof colour, &colour));
        EXPECT_EQ(colour.bmWidth, size);
        EXPECT_EQ(colour.bmBitsPixel, 32) << size;
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        DestroyIcon(static_cast<HICON>(icon));
    }
    HBITMAP picture = LoadBitmapW(self, MAKEINTRESOURCEW(112));
    ASSERT_NE(picture, nullptr);
    BITMAP bm{};
    ASSERT_TRUE(GetObjectW(picture, sizeof bm, &bm));
    EXPECT_EQ(bm.bmWidth, 48);
    EXPECT_EQ(bm.bmHeight, 48);
    DeleteObject(picture);

    HRSRC res = FindResourceW(self, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24)); // RT_MANIFEST
    ASSERT_NE(res, nullptr);
    std::string_view manifest(static_cast<const char*>(LockResource(LoadResource(self, res))),
                              SizeofResource(self, res));
    EXPECT_NE(manifest.find("Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""),
              std::string_view::npos);
    EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string_view::npos);
}
