#include "app/startup/startup.h"

#include "app/startup/settings.h"
#include "common/format.h"
#include "common/strings.h"
#include "common/text.h"
#include "common/trace.h"
#include "platform/app_data.h"
#include "platform/files.h"
#include "platform/instance_call.h"
#include "platform/instance_lock.h"
#include "platform/profile.h"
#include "res/string_ids.h"

#include <atomic>
#include <string>

namespace {

constexpr size_t kPath = Settings::kPathSize;
constexpr std::u16string_view kSubPath = u"Quellmark/Tessary/";
constexpr std::u16string_view kLockerDbName = u"data/qmlocks.db";
constexpr std::u16string_view kJournalDbName = u"data/qmtapes.db";
constexpr std::u16string_view kSettingsName = u"Locks.ini";
constexpr char16_t kSection[] = u"Common";

platform::InstanceLock g_instanceLock;

int TraceMessageBox(std::u16string_view text, std::u16string_view) {
    Trace(text);
    return 1; // as OK
}

std::atomic<MessageBoxHandler> g_messageBox{&TraceMessageBox};

// Message 258 for `path` into the caller's text (a local one when the caller passed none).
void ReportFolderError(char16_t* errorText, int code, const char16_t* path) {
    char16_t local[kFolderErrorSize];
    FormatText(errorText ? errorText : local, kFolderErrorSize, StringText(258), code, path);
}

// Creates `path` with its missing levels unless it is a folder already; 0 or -1 with 258.
int EnsureFolder(const char16_t* path, char16_t* errorText) {
    if (platform::IsFolder(path))
        return 0;
    int err = platform::CreateFolderTree(path);
    if (err == 0)
        return 0;
    ReportFolderError(errorText, err, path);
    return -1;
}

// The names above are written with '/'; this platform's separator replaces it.
std::u16string Native(std::u16string_view relative) {
    std::u16string out(relative);
    for (char16_t& c : out)
        if (c == u'/')
            c = platform::kPathSeparator;
    return out;
}

void SetPath(char16_t* field, std::u16string_view folder, std::u16string_view name) {
    CopyText(field, kPath, folder);
    AppendText(field, kPath, Native(name));
}

int Show(std::u16string_view text, int captionId);

// A value longer than a path of this system may be is never cut to name some other file: it
// is refused, the field is left empty, and the box names the setting.
void ReadKey(const char16_t* key, char16_t* field) {
    std::u16string value(kPath + 1, u'\0');
    const size_t n = platform::ProfileReadString(kSection, key, field, value.data(), value.size(),
                                                 g_Settings.settingsPath);
    if (n < kPath) {
        CopyText(field, kPath, value.c_str());
        return;
    }
    field[0] = 0;
    const std::u16string text = FormatWhole(StringText(IDS_SETTINGS_PATH_TOO_LONG),
                                            {key, g_Settings.settingsPath, int(kPath - 1)});
    Trace(text);
    Show(text, 101);
}

std::u16string RefusalText(const platform::ProfileRefusal& refusal) {
    switch (refusal.kind) {
    case platform::ProfileRefusal::NotRegularFile:
        return StringText(IDS_SETTINGS_NOT_REGULAR);
    case platform::ProfileRefusal::TooLarge:
        return FormatWhole(StringText(IDS_SETTINGS_TOO_LARGE), {refusal.limitMiB});
    case platform::ProfileRefusal::Unreadable:
        return FormatWhole(StringText(IDS_SETTINGS_UNREADABLE), {refusal.error});
    case platform::ProfileRefusal::None:
        break;
    }
    return {};
}

int NoteTextId(platform::ProfileNote note) {
    switch (note) {
    case platform::ProfileNote::Utf16LeWithoutMark:
        return IDS_SETTINGS_UTF16LE;
    case platform::ProfileNote::Utf16BeWithoutMark:
        return IDS_SETTINGS_UTF16BE;
    case platform::ProfileNote::ZeroBytesInUtf8:
        return IDS_SETTINGS_ZERO_BYTES;
    case platform::ProfileNote::Cp1251:
        return IDS_SETTINGS_CP1251;
    case platform::ProfileNote::None:
        break;
    }
    return 0;
}

int Show(std::u16string_view text, int captionId) {
    std::u16string_view caption = captionId != 0 ? StringText(captionId) : u"";
    MessageBoxHandler handler = g_messageBox.load();
    return handler ? handler(text, caption) : 0;
}

} // namespace

int PrepareDataFolder(char16_t* errorText) {
    if (errorText)
        errorText[0] = 0;
    char16_t appData[kPath];
    if (!platform::GetCommonAppDataFolder(appData, kPath) || !platform::IsFolder(appData))
        return -1;

    std::u16string folder = appData;
    if (folder.back() != platform::kPathSeparator)
        folder += platform::kPathSeparator;
    folder += Native(kSubPath);
    // Every path built below must fit whole: a cut path would name some other file.
    if (folder.size() + kLockerDbName.size() > kPath - 1)
        return -1;
    CopyText(g_Settings.dataFolder, kPath, folder);
    if (EnsureFolder(g_Settings.dataFolder, errorText) != 0)
        return -1;

    SetPath(g_Settings.lockerDbPath, folder, kLockerDbName);
    SetPath(g_Settings.journalDbPath, folder, kJournalDbName);
    SetPath(g_Settings.settingsPath, folder, kSettingsName);

    if (platform::IsNonFolder(g_Settings.settingsPath)) {
        ReadPathSettings();
        return 0;
    }
    if (CreateDataSubfolders(errorText) != 0)
        return -1;
    WriteDefaultSettings();
    return 0;
}

int CreateDataSubfolders(char16_t* errorText) {
    if (errorText)
        errorText[0] = 0;
    for (std::u16string_view sub : {u"data/", u"backup/"}) {
        char16_t path[kPath];
        SetPath(path, g_Settings.dataFolder, sub);
        if (EnsureFolder(path, errorText) != 0)
            return -1;
    }
    return 0;
}

int ReadPathSettings() {
    // A file the profile functions pass over reads as empty: the defaults serve, and the trace
    // tells why the file's own paths did not.
    const platform::ProfileRefusal refusal = platform::ProfileFileRefusal(g_Settings.settingsPath);
    if (refusal.kind != platform::ProfileRefusal::None) {
        const std::u16string why = RefusalText(refusal);
        Trace(
            FormatWhole(StringText(IDS_SETTINGS_NOT_READ),
                        {std::u16string_view(g_Settings.settingsPath), std::u16string_view(why)}));
    }
    if (const int note = NoteTextId(platform::ProfileFileNote(g_Settings.settingsPath)))
        Trace(FormatWhole(
            StringText(IDS_SETTINGS_READ_AS),
            {std::u16string_view(g_Settings.settingsPath), std::u16string_view(StringText(note))}));
    ReadKey(u"Boxes", g_Settings.lockerDbPath);
    ReadKey(u"Tapes", g_Settings.journalDbPath);
    return 0;
}

int WriteDefaultSettings() {
    char16_t mode[16];
    FormatText(mode, 16, u"%u", g_Settings.mode);
    // Not checked: an unwritable file only means the defaults serve this run and the file
    // is tried again at the next start.
    platform::ProfileWriteString(kSection, u"Mode", mode, g_Settings.settingsPath);
    platform::ProfileWriteString(kSection, u"Boxes", g_Settings.lockerDbPath,
                                 g_Settings.settingsPath);
    platform::ProfileWriteString(kSection, u"Tapes", g_Settings.journalDbPath,
                                 g_Settings.settingsPath);
    return 0;
}

int PrepareJournalFolder(char16_t* errorText) {
    if (errorText)
        errorText[0] = 0;
    std::u16string folder = g_Settings.journalDbPath;
    const char16_t separators[] = {u'/', platform::kPathSeparator, 0};
    const size_t cut = folder.find_last_of(separators);
    if (cut == std::u16string::npos || cut == 0)
        return 0; // beside the working folder, or at the root: nothing to make
    folder.resize(cut + 1);
    return EnsureFolder(folder.c_str(), errorText);
}

bool CheckSingleInstance() {
    // After the message: the running copy's window comes to the front, where the user can go
    // on with it.
    auto CallRunningCopy = [] {
        if (!platform::CallRunningInstance(kInstanceName, StringText(101)))
            Trace(StringText(IDS_STARTUP_RUNNING_COPY_NOT_REACHED));
    };
    // Fixed order: with several programs running, only the first one found is reported.
    static constexpr struct {
        const char* name;
        int message;
    } kRefusals[] = {{"DraveloMutex", 301}, {"TessaryMutex", 302}, {kInstanceName, 233}};
    for (const auto& r : kRefusals) {
        if (platform::InstanceLock::Exists(r.name)) {
            ShowResourceMessage(r.message);
            if (r.message == 233)
                CallRunningCopy();
            return false;
        }
    }
    int result = g_instanceLock.Create(kInstanceName);
    if (result == platform::InstanceLock::kHeldElsewhere) {
        // Another copy started in the moment between the test and the creation.
        ShowResourceMessage(233);
        CallRunningCopy();
        return false;
    }
    if (result != 0) {
        ShowResourceMessage(303);
        return false;
    }
    return true;
}

void ReleaseSingleInstance() {
    g_instanceLock.Release();
}

void SetMessageBoxHandler(MessageBoxHandler handler) {
    g_messageBox.store(handler ? handler : &TraceMessageBox);
}

int ShowResourceMessage(int textId, int captionId) {
    return Show(StringText(textId), captionId);
}

int ShowResourceMessage(std::u16string_view text, int captionId) {
    return Show(text, captionId);
}
