#pragma once
// The frame of every dialog of the program: a caption with the system menu and the close
// box, no minimise and no maximise button. Minimising a modal dialog would hide the whole
// program behind a window that cannot be reached; a dialog of fixed size has nothing to
// maximise.
#include <QWidget>

inline constexpr Qt::WindowFlags kDialogFrame = Qt::Dialog | Qt::CustomizeWindowHint |
                                                Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                                Qt::WindowCloseButtonHint;

// Gives `dialog` that frame (with `extra` flags). A window manager that offers to minimise a
// dialog all the same (some ignore the request for no such button) cannot hide a modal one:
// it is shown again at once.
void UseDialogFrame(QWidget* dialog, Qt::WindowFlags extra = {});
