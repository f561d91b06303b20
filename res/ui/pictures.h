#pragma once
// The program's pictures, drawn in the 16-colour palette: the program icon (16 and 32 pixels)
// and the 48 x 48 picture of the About dialog.
#include <QIcon>
#include <QPixmap>

QIcon ProgramIcon();
QPixmap ProgramIconPixmap(int size); // 16 or 32
QPixmap AboutBitmap();
