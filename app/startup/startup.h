#pragma once
// Start-up before the main window: the data folder, Locks.ini, the single-instance rule,
// and the message box that reports a refusal.
#include <cstddef>
#include <string_view>

constexpr size_t kFolderErrorSize = 300;

int PrepareDataFolder(char16_t* errorText);   // 0, or -1 with the text empty or message 258
int CreateDataSubfolders(char16_t* errorText); // 0, or -1 with message 258
int ReadPathSettings();
int WriteDefaultSettings();
// True when the program may run; the instance lock is then held until ReleaseSingleInstance.
bool CheckSingleInstance();
void ReleaseSingleInstance();

// Shows an error box with `text` (or the string of `textId`) and caption string 101.
// The user interface installs the box; without one the text goes to the debug output.
using MessageBoxHandler = int (*)(std::u16string_view text, std::u16string_view caption);
void SetMessageBoxHandler(MessageBoxHandler handler);
int ShowResourceMessage(int textId, int captionId = 101);
int ShowResourceMessage(std::u16string_view text, int captionId = 101);
