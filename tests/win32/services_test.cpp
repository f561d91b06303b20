// The Win32 platform services against the real system: named mutexes seen from a second
// process, Locks.ini in Unicode, the common data folder, the registry's serial port list.
#include "app/startup/settings.h"
#include "app/startup/startup.h"
#include "link/port.h"
#include "platform/app_data.h"
#include "platform/files.h"
#include "platform/instance_lock.h"
#include "platform/profile.h"
#include "platform/serial_list.h"
#include "platform/win32/serial_comm.h"
#include "tests/win32/win32_env.h"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <vector>

using namespace win32_test;
using platform::InstanceLock;

namespace {
const char* const kLockNames[] = {"KeyvaneMutex", "TessaryMutex", "DraveloMutex"};

std::vector<unsigned char> FileBytes(const std::u16string& path) {
    HANDLE h = CreateFileW(W(path.c_str()), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           0, nullptr);
    std::vector<unsigned char> bytes;
    if (h == INVALID_HANDLE_VALUE)
        return bytes;
    unsigned char buf[4096];
    DWORD n = 0;
    while (ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0)
        bytes.insert(bytes.end(), buf, buf + n);
    CloseHandle(h);
    return bytes;
}

// The file as UTF-16LE text after its byte order mark; empty when it has none.
std::u16string UnicodeText(const std::vector<unsigned char>& bytes) {
    if (bytes.size() < 2 || bytes[0] != 0xFF || bytes[1] != 0xFE)
        return u"";
    std::u16string text;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
        text += static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
    return text;
}

// A fresh folder with a Cyrillic name under the temporary folder, removed afterwards.
class CyrillicFolder {
public:
    CyrillicFolder() {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        path = U(temp) + u"Станция-" +
               reinterpret_cast<const char16_t*>(std::to_wstring(GetCurrentProcessId()).c_str()) +
               u"\\Шкафчики";
        EXPECT_EQ(platform::CreateFolderTree(path.c_str()), 0);
    }
    ~CyrillicFolder() {
        DeleteFileW(W((path + u"\\Locks.ini").c_str()));
        RemoveDirectoryW(W(path.c_str()));
        RemoveDirectoryW(W(path.substr(0, path.rfind(u'\\')).c_str()));
    }
    std::u16string path;
};
} // namespace

// The running copy's locks are seen by a second program, and vanish with its process even
// when it ends without releasing them.
TEST(Win32Services, InstanceMutexesAreSeenAcrossProcesses) {
    for (const char* name : kLockNames)
        ASSERT_FALSE(InstanceLock::Exists(name)) << name << " is held before the test";
    const DWORD self = GetCurrentProcessId();
    HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, ReadyEventName(self).c_str());
    HANDLE quit = CreateEventW(nullptr, TRUE, FALSE, QuitEventName(self).c_str());
    ASSERT_TRUE(ready && quit);

    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring cmd =
        L"\"" + std::wstring(exe) + L"\" " + kHoldLocksArg + L" " + std::to_wstring(self);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(
        CreateProcessW(exe, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        << GetLastError();
    HANDLE started[] = {ready, pi.hProcess};
    ASSERT_EQ(WaitForMultipleObjects(2, started, FALSE, 20000), WAIT_OBJECT_0)
        << "the second process did not take the locks";

    for (const char* name : kLockNames) {
        EXPECT_TRUE(InstanceLock::Exists(name)) << name;
        InstanceLock mine;
        EXPECT_EQ(mine.Create(name), InstanceLock::kHeldElsewhere) << name;
        EXPECT_FALSE(mine.Held());
    }
    SetEvent(quit);
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 20000), WAIT_OBJECT_0);
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    CloseHandle(ready);
    CloseHandle(quit);

    for (const char* name : kLockNames) {
        EXPECT_FALSE(InstanceLock::Exists(name)) << name << " outlived its process";
        InstanceLock mine;
        EXPECT_EQ(mine.Create(name), 0) << name;
    }
}

// A sibling run as administrator makes a mutex that this user may not open: it still counts.
TEST(Win32Services, AMutexThatMayNotBeOpenedStillExists) {
    const std::string name = "KeyvaneTestClosed" + std::to_string(GetCurrentProcessId()) + "x" +
                             std::to_string(GetTickCount());
    ACL acl; // no entries: nobody is granted anything
    ASSERT_TRUE(InitializeAcl(&acl, sizeof acl, ACL_REVISION));
    SECURITY_DESCRIPTOR sd;
    ASSERT_TRUE(InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION));
    ASSERT_TRUE(SetSecurityDescriptorDacl(&sd, TRUE, &acl, FALSE));
    SECURITY_ATTRIBUTES sa{sizeof sa, &sd, FALSE};
    const std::wstring wide(name.begin(), name.end());
    HANDLE closed = CreateMutexW(&sa, TRUE, wide.c_str());
    ASSERT_NE(closed, nullptr) << GetLastError();

    HANDLE opened = OpenMutexW(MUTEX_ALL_ACCESS, TRUE, wide.c_str());
    const DWORD openError = GetLastError();
    if (opened)
        CloseHandle(opened);
    if (UnderWine() && opened) {
        CloseHandle(closed);
        GTEST_SKIP() << "Wine: a mutex whose security allows nobody is opened all the same";
    }
    EXPECT_EQ(opened, nullptr);
    EXPECT_EQ(openError, static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(InstanceLock::Exists(name));
    InstanceLock mine;
    EXPECT_NE(mine.Create(name), 0);
    EXPECT_FALSE(mine.Held());
    CloseHandle(closed);
    EXPECT_FALSE(InstanceLock::Exists(name));
}

// A new Locks.ini is Unicode, so a path outside the ANSI code page survives a round trip.
TEST(Win32Services, LocksIniIsCreatedInUnicodeAndKeepsCyrillicPaths) {
    CyrillicFolder folder;
    const std::u16string file = folder.path + u"\\Locks.ini";
    const std::u16string boxes = folder.path + u"\\data\\qmlocks.db";
    ASSERT_TRUE(platform::ProfileWriteString(u"Common", u"Mode", u"2", file.c_str()));
    ASSERT_TRUE(platform::ProfileWriteString(u"Common", u"Boxes", boxes.c_str(), file.c_str()));
    ASSERT_TRUE(
        platform::ProfileWriteString(u"Common", u"Tapes", u"D:\\Журнал\\qmtapes.db", file.c_str()));

    const std::vector<unsigned char> bytes = FileBytes(file);
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0xFE);
    EXPECT_EQ(UnicodeText(bytes),
              u"[Common]\r\nMode=2\r\nBoxes=" + boxes + u"\r\nTapes=D:\\Журнал\\qmtapes.db\r\n");

    char16_t out[260];
    EXPECT_EQ(platform::ProfileReadString(u"Common", u"Boxes", u"", out, 260, file.c_str()),
              boxes.size());
    EXPECT_EQ(std::u16string(out), boxes);
    EXPECT_EQ(
        platform::ProfileReadString(u"Common", u"Missing", u"default", out, 260, file.c_str()), 7u);
    EXPECT_EQ(std::u16string(out), u"default");
    // Cut to the buffer: cap - 1 characters and the terminator.
    EXPECT_EQ(platform::ProfileReadString(u"Common", u"Boxes", u"", out, 5, file.c_str()), 4u);
    EXPECT_EQ(std::u16string(out), boxes.substr(0, 4));
}

// The common application-data folder is C:\ProgramData; the data folder lies under it, and a
// first start makes its two subfolders and a Unicode Locks.ini with the default paths.
TEST(Win32Services, DataFolderUnderProgramData) {
    char16_t common[MAX_PATH];
    ASSERT_TRUE(platform::GetCommonAppDataFolder(common, MAX_PATH));
    EXPECT_EQ(std::u16string(common), u"C:\\ProgramData");

    const std::u16string data = u"C:\\ProgramData\\Quellmark\\Tessary\\";
    // A first start: nothing of an earlier run is left.
    DeleteFileW(W((data + u"Locks.ini").c_str()));
    RemoveDirectoryW(W((data + u"data").c_str()));
    RemoveDirectoryW(W((data + u"backup").c_str()));

    char16_t error[kFolderErrorSize] = u"x";
    ASSERT_EQ(PrepareDataFolder(error), 0) << reinterpret_cast<const wchar_t*>(error);
    EXPECT_EQ(std::u16string(g_Settings.dataFolder), data);
    EXPECT_EQ(std::u16string(g_Settings.lockerDbPath), data + u"data\\qmlocks.db");
    EXPECT_EQ(std::u16string(g_Settings.journalDbPath), data + u"data\\qmtapes.db");
    EXPECT_EQ(std::u16string(g_Settings.settingsPath), data + u"Locks.ini");
    EXPECT_TRUE(platform::IsFolder((data + u"data").c_str()));
    EXPECT_TRUE(platform::IsFolder((data + u"backup").c_str()));
    EXPECT_EQ(UnicodeText(FileBytes(data + u"Locks.ini")), u"[Common]\r\nMode=2\r\nBoxes=" + data +
                                                               u"data\\qmlocks.db\r\nTapes=" +
                                                               data + u"data\\qmtapes.db\r\n");
}

// The registry's list holds the test port that Wine's Ports key adds (the Wine runner does);
// a value of another type is reported while the string values are still listed.
TEST(Win32Services, SerialPortListFromTheRegistry) {
    std::vector<std::u16string> ports;
    platform::SerialListResult r = platform::ListSerialPorts(ports);
    ASSERT_EQ(r.code, 0) << r.failedPath;
    if (UnderWine()) {
        EXPECT_NE(std::find(ports.begin(), ports.end(), u"COM41"), ports.end())
            << "the port of Wine's Ports key is listed";
    }

    HKEY key = nullptr;
    LONG opened = RegOpenKeyExW(HKEY_LOCAL_MACHINE, W(platform::win32::kSerialCommKey), 0,
                                KEY_SET_VALUE, &key);
    if (opened == ERROR_ACCESS_DENIED)
        GTEST_SKIP() << "changing SERIALCOMM needs administrator rights";
    ASSERT_EQ(opened, ERROR_SUCCESS);
    // The longest value, of odd length: its read must not fail for want of room.
    const BYTE blob[41] = {1, 2, 3};
    ASSERT_EQ(RegSetValueExW(key, L"\\Device\\KeyvaneTestBinary", 0, REG_BINARY, blob, sizeof blob),
              ERROR_SUCCESS);
    const wchar_t kName[] = L"COM77"; // stored without its terminator, as a driver may
    ASSERT_EQ(RegSetValueExW(key, L"\\Device\\KeyvaneTestPort", 0, REG_SZ,
                             reinterpret_cast<const BYTE*>(kName), sizeof kName - sizeof(wchar_t)),
              ERROR_SUCCESS);

    std::vector<std::u16string> withTestValues;
    platform::SerialListResult listed = platform::ListSerialPorts(withTestValues);
    // The link's messages from the same list: result 2 and message 186 with the type.
    CPort port;
    char16_t text[CPort::kTextSize] = {};
    PortNameList names;
    const int portResult = port.ListPorts(text, names);
    RegDeleteValueW(key, L"\\Device\\KeyvaneTestBinary");
    RegDeleteValueW(key, L"\\Device\\KeyvaneTestPort");
    RegCloseKey(key);

    EXPECT_EQ(listed.code, 0);
    EXPECT_TRUE(listed.otherType);
    EXPECT_EQ(listed.typeFound, static_cast<unsigned>(REG_BINARY));
    EXPECT_EQ(listed.lastReadError, 0) << "the longest value was read";
    EXPECT_EQ(std::count(withTestValues.begin(), withTestValues.end(), u"COM77"), 1);
    EXPECT_EQ(withTestValues.size(), ports.size() + 1) << "every string value is listed";
    EXPECT_EQ(portResult, 2);
    EXPECT_EQ(names, withTestValues);
    EXPECT_EQ(std::u16string(text), u"Функция RegEnumValue встетила неожиданный тип параметра 3");
}
