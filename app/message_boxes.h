#pragma once
// The program's message boxes: caption "Keyvane", an OK button, the error or the information
// icon; owned by the main window once it exists, by nothing before.
#include <QString>
#include <string_view>

class QWidget;

int ShowErrorBox(QWidget* owner, const QString& text);
int ShowInfoBox(QWidget* owner, const QString& text);
// The start-up box handed to SetMessageBoxHandler: no owner, error icon.
int StartupMessageBox(std::u16string_view text, std::u16string_view caption);
// An information box that holds nothing up: shown over `owner` and gone when answered; the
// window and the link go on working under it.
void OpenInfoBox(QWidget* owner, const QString& text);
// Ends every modal dialog on show, as its close box would: the session ends while the
// program still starts, and no one is left to answer them.
void EndModalDialogs();

inline QString ToQString(std::u16string_view s) {
    return QString::fromUtf16(s.data(), static_cast<qsizetype>(s.size()));
}
