#pragma once
// Where the station's windows open: the main window where it was last closed (its size and
// place kept in the desk's own file in the data folder), maximised the first time on a
// screen too small for the map at its first size; the other windows on the main window's
// screen, never larger than it and never off its edges.
#include <QRect>
#include <QString>

class QWidget;

// The rectangle a window of `wanted` size takes on `screen` (its available part): no larger
// than the screen, centred on it.
QRect PlaceOnScreen(QSize wanted, const QRect& screen);

// A screen on which the main window at its first size leaves lockers scrolled off.
bool IsSmallScreen(const QRect& screen);

// The desk's own settings file (window places): "keyvane-desk.ini" in `dataFolder`.
QString DeskSettingsPath(const QString& dataFolder);

// Shows `window` as it was last closed, if that fits a screen there is now; otherwise at its
// present size on its screen, maximised on a small one.
void ShowInPlace(QWidget* window, const QString& settingsPath);
// Keeps the window's size and place (and whether it is maximised) for the next start.
void RememberPlace(const QWidget* window, const QString& settingsPath);
