#pragma once
// The frame of every dialog of the program: a caption with the system menu and the close
// box, no minimise and no maximise button. Minimising a modal dialog would hide the whole
// program behind a window that cannot be reached; a dialog of fixed size has nothing to
// maximise.
#include <Qt>

inline constexpr Qt::WindowFlags kDialogFrame = Qt::Dialog | Qt::CustomizeWindowHint |
                                                Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                                Qt::WindowCloseButtonHint;
