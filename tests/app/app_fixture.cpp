#include "app_fixture.h"

#include "app/main_window.h"
#include "app/startup/settings.h"
#include "common/text.h"
#include "res/ui/dialog_builder.h"
#include "tools/mklockerdb/locker_db_maker.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <cstdlib>

namespace {

class QtEnvironment : public testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "keyvane-ui-test";
        static char* argv[] = {name, nullptr};
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        new QApplication(argc, argv); // lives as long as the process
        QApplication::setQuitOnLastWindowClosed(false);
        InstallUiFonts();
    }
};

[[maybe_unused]] testing::Environment* const kQtEnvironment =
    testing::AddGlobalTestEnvironment(new QtEnvironment);

void SetPath(char16_t* field, const std::string& path) {
    CopyText(field, Settings::kPathSize, Utf8ToUtf16(path));
}

} // namespace

void SetPorts(const std::string& ports) {
    setenv("KEYVANE_PORTS", ports.c_str(), 1);
}

void AppTest::SetUp() {
    ASSERT_TRUE(m_dir.Made());
    const std::string root = m_dir.Path();
    QDir(QString::fromStdString(root)).mkpath(QStringLiteral("data/Quellmark/Tessary/data"));
    QDir(QString::fromStdString(root)).mkpath(QStringLiteral("run"));
    setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (root + "/run").c_str(), 1);
    m_lockerPath = root + "/data/Quellmark/Tessary/data/qmlocks.db";
    g_Settings = Settings{};
    SetPath(g_Settings.dataFolder, root + "/data/Quellmark/Tessary/");
    SetPath(g_Settings.lockerDbPath, m_lockerPath);
    SetPath(g_Settings.journalDbPath, root + "/data/Quellmark/Tessary/data/qmtapes.db");
    SetPorts("");
}

std::string AppTest::TempPath(const std::string& name) const {
    return m_dir.Path() + "/" + name;
}

void AppTest::MakeDatabase(const DbOptions& o) {
    QFile::remove(QString::fromStdString(m_lockerPath));
    lockerdb::LockerDbMaker maker;
    ASSERT_TRUE(maker.Create(m_lockerPath)) << maker.Error();
    ASSERT_TRUE(maker.SetMapSize(800, 600)) << maker.Error();
    static const char* kNames[] = {"Мужская раздевалка", "Женская раздевалка", "Зал"};
    for (int s = 0; s < o.sheets && s < 3; ++s) {
        ASSERT_TRUE(maker.AddSheet({s + 1, std::string(kNames[s]), s + 1})) << maker.Error();
        for (int i = 0; i < 6; ++i) {
            lockerdb::BoxRow box;
            box.N = s * 10 + i + 1;
            box.caption = std::to_string(box.N);
            box.left = 20 + i * 90;
            box.top = 20;
            box.width = 80;
            box.height = 120;
            box.status = i % 3;
            box.sheet = s + 1;
            ASSERT_TRUE(maker.AddBox(box)) << maker.Error();
        }
    }
    std::array<lockerdb::Text, 7> keys;
    for (int k = 0; k < 7; ++k)
        keys[k] = lockerdb::FormatKeyText(lockerdb::kDemoKeys[k]);
    ASSERT_TRUE(maker.AddKeys(keys)) << maker.Error();
    if (o.logoWidth > 0) {
        std::vector<uint8_t> rgb(static_cast<size_t>(o.logoWidth * o.logoHeight * 3));
        for (size_t i = 0; i < rgb.size(); i += 3) {
            rgb[i] = 0;
            rgb[i + 1] = 64;
            rgb[i + 2] = 160;
        }
        ASSERT_TRUE(maker.SetLogo(lockerdb::EncodePng(o.logoWidth, o.logoHeight, rgb)))
            << maker.Error();
    }
    if (o.badLogo) {
        const std::vector<uint8_t> junk = {'n', 'o', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'};
        ASSERT_TRUE(maker.SetLogo(junk)) << maker.Error();
    }
    maker.Close();
}

bool AppTest::StartAdapter(SimProcess& sim, const std::string& name) {
    if (!sim.Start(TempPath(name)))
        return false;
    SetPorts(sim.Link());
    return true;
}

void AppTest::CreateLater(CMainWindow& w) {
    QMetaObject::invokeMethod(
        qApp,
        [this, &w] {
            QObject::connect(&w, &CMainWindow::Closed, [this] { m_closed = true; });
            w.Create();
            w.show();
        },
        Qt::QueuedConnection);
}
