#pragma once
// Turns a dialog template into widgets: the dialog font (Verdana, with DejaVu Sans standing in
// where it is missing), pixels from dialog units, one widget per control named by its id.
#include "res/dialog_templates.h"

#include <QFont>
#include <QRect>
#include <QString>
#include <QWidget>

// Dialog units of a font: x pixels = x * baseX / 4, y pixels = y * baseY / 8.
struct DialogUnits {
    int baseX = 6;
    int baseY = 13;
    int X(int x) const { return (x * baseX + 2) / 4; }
    int Y(int y) const { return (y * baseY + 4) / 8; }
    QRect Rect(int x, int y, int cx, int cy) const {
        return QRect(X(x), Y(y), X(x + cx) - X(x), Y(y + cy) - Y(y));
    }
};

// Registers the stand-ins for the template faces and makes Verdana 8 the program's font.
void InstallUiFonts();
// `face` at `points`, with the stand-in where the face is missing.
QFont UiFont(const char16_t* face, int points);
DialogUnits UnitsOf(const QFont& font);

// Creates the controls of template `id` on `dialog`, sets its font and, for a dialog with a
// caption, its title and fixed client size. Returns the units used.
DialogUnits BuildDialog(QWidget* dialog, int templateId);

// The control with numeric id `id` (its object name).
template <class T> T* DialogItem(const QWidget* dialog, int id) {
    return dialog->findChild<T*>(QString::number(id));
}
