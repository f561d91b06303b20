#pragma once
// Start-up before the main window: the data folder, Locks.ini, the single-instance rule,
// and the message box that reports a refusal. Everything here runs on the user-interface
// thread, before the worker threads exist or after they have ended.
//
// The entry function uses, in this order:
//   PrepareDataFolder(errorText)  fills g_Settings (data folder, database paths, Locks.ini),
//                                 creating folders and Locks.ini when missing; on failure
//                                 show ShowResourceMessage(176) and go on with the paths set.
//                                 The box stays short: a failed folder creation leaves message
//                                 258 (system error code and path) in errorText, which the
//                                 entry traces to the debug output for the maintainer.
//   CheckSingleInstance()         false: a sibling program or another copy runs, and its
//                                 message has been shown: end with exit code 0.
//   ... main window and message loop ...
//   ReleaseSingleInstance()       after the message loop has ended.
// The user interface installs its message box with SetMessageBoxHandler before any of these;
// without one the texts go to the debug output.
// CreateDataSubfolders, ReadPathSettings and WriteDefaultSettings are the steps of
// PrepareDataFolder, open for tests.
#include <cstddef>
#include <string_view>

constexpr size_t kFolderErrorSize = 300;
// The instance lock of this program; a second start calls the running copy by it.
constexpr char kInstanceName[] = "KeyvaneMutex";

int PrepareDataFolder(char16_t* errorText);    // 0, or -1 with the text empty or message 258
int CreateDataSubfolders(char16_t* errorText); // 0, or -1 with message 258
int ReadPathSettings();
int WriteDefaultSettings();
// The folder of the journal file (setting Tapes), made with its missing levels: the file is
// the station's own and is created when missing, so a desk whose Locks.ini names a folder
// that does not exist yet (or one set up without the data subfolder) still starts.
// 0, or -1 with message 258 in errorText.
int PrepareJournalFolder(char16_t* errorText);
// True when the program may run; the instance lock is then held until ReleaseSingleInstance.
bool CheckSingleInstance();
void ReleaseSingleInstance();

// Shows an error box with `text` (or the string of `textId`) and caption string 101.
// The user interface installs the box; without one the text goes to the debug output.
// A caption id of 0 gives the box no caption of ours. The result is the box's answer
// (1 for OK from the default handler), 0 when nothing could be shown.
using MessageBoxHandler = int (*)(std::u16string_view text, std::u16string_view caption);
void SetMessageBoxHandler(MessageBoxHandler handler); // nullptr: back to the debug output
int ShowResourceMessage(int textId, int captionId = 101);
int ShowResourceMessage(std::u16string_view text, int captionId = 101);
