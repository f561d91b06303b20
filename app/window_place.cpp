#include "app/window_place.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QWidget>
#include <algorithm>

namespace {

const QString kMainKey = QStringLiteral("main/geometry");

// Below this the window at its first size (1024x720) with its title bar and a desktop's
// panel fills the screen all but a strip, and the map's lockers scroll off beside it: the
// screen's whole width serves the map better.
constexpr int kSmallWidth = 1280;
constexpr int kSmallHeight = 800;

QRect AvailableFor(const QWidget* window) {
    const QScreen* screen = window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

} // namespace

QRect PlaceOnScreen(QSize wanted, const QRect& screen) {
    const QSize size(std::min(wanted.width(), screen.width()),
                     std::min(wanted.height(), screen.height()));
    // From the screen's own edges: a centre of a screen left of the first one (negative
    // coordinates) rounds the other way.
    return QRect(QPoint(screen.left() + (screen.width() - size.width()) / 2,
                        screen.top() + (screen.height() - size.height()) / 2),
                 size);
}

bool IsSmallScreen(const QRect& screen) {
    return screen.width() < kSmallWidth || screen.height() < kSmallHeight;
}

QString DeskSettingsPath(const QString& dataFolder) {
    QString folder = dataFolder;
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')) &&
        !folder.endsWith(QLatin1Char('\\')))
        folder += QLatin1Char('/');
    return folder + QStringLiteral("keyvane-desk.ini");
}

void ShowInPlace(QWidget* window, const QString& settingsPath) {
    const QSettings settings(settingsPath, QSettings::IniFormat);
    const QByteArray kept = settings.value(kMainKey).toByteArray();
    // restoreGeometry moves a window whose screen is gone onto one that is there.
    if (!kept.isEmpty() && window->restoreGeometry(kept)) {
        window->show();
        return;
    }
    const QRect screen = AvailableFor(window);
    if (screen.isEmpty()) {
        window->show();
        return;
    }
    window->setGeometry(PlaceOnScreen(window->size(), screen));
    if (IsSmallScreen(screen))
        window->showMaximized();
    else
        window->show();
}

void RememberPlace(const QWidget* window, const QString& settingsPath) {
    QSettings settings(settingsPath, QSettings::IniFormat);
    settings.setValue(kMainKey, window->saveGeometry());
    settings.sync();
}
