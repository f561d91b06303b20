#pragma once
// The one QApplication of a widget test binary, on the offscreen platform unless told otherwise.
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QString>
#include <gtest/gtest.h>
#include <memory>

// The application lives from before the first test to after the last one, and is gone before
// the program's static objects are destroyed.
class QtAppEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        m_app = std::make_unique<QApplication>(m_argc, m_argv);
    }
    void TearDown() override { m_app.reset(); }

private:
    int m_argc = 1;
    char m_name[16] = "keyvane-test";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QApplication> m_app;
};

inline ::testing::Environment* const kQtAppEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtAppEnvironment);

inline QApplication& TestApp() {
    return *static_cast<QApplication*>(QCoreApplication::instance());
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
