#pragma once
// The one QApplication of a widget test binary, on the offscreen platform unless told otherwise.
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QString>

inline QApplication& TestApp() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    static int argc = 1;
    static char name[] = "keyvane-test";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}

// Keeps a picture of what a person would see, for looking at after the run.
inline void SaveScreen(const QImage& image, const char* name) {
#ifdef KEYVANE_SCREENS_DIR
    QDir().mkpath(QStringLiteral(KEYVANE_SCREENS_DIR));
    image.save(QStringLiteral(KEYVANE_SCREENS_DIR "/") + QString::fromUtf8(name) + ".png");
#else
    (void)image;
    (void)name;
#endif
}

inline bool SameRgb(QRgb pixel, int r, int g, int b) {
    return qRed(pixel) == r && qGreen(pixel) == g && qBlue(pixel) == b;
}
