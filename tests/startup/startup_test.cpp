// Start-up: the data folder and Locks.ini on a real folder tree, and the single-instance rule
// against locks held by other processes.
#include "app/startup/settings.h"
#include "app/startup/startup.h"
#include "common/strings.h"
#include "common/text.h"
#include "platform/instance_lock.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Shown {
    std::u16string text, caption;
};
std::vector<Shown> g_shown;

int RecordBox(std::u16string_view text, std::u16string_view caption) {
    g_shown.push_back({std::u16string(text), std::u16string(caption)});
    return 1;
}

std::string U8(const char16_t* s) {
    return Utf16ToUtf8(s);
}

std::string ReadText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Each test gets its own application-data and runtime folders and a fresh settings record.
class StartupTest : public testing::Test {
protected:
    void SetUp() override {
        root = MakeTempDir("kv-startup");
        ASSERT_FALSE(root.empty());
        appData = root / "share";
        runtime = root / "run";
        fs::create_directory(runtime);
        setenv("XDG_DATA_HOME", appData.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        dataFolder = appData.string() + "/Quellmark/Tessary/";
        g_Settings = Settings{};
        g_shown.clear();
        SetMessageBoxHandler(&RecordBox);
    }
    void TearDown() override {
        ReleaseSingleInstance();
        SetMessageBoxHandler(nullptr);
        unsetenv("XDG_DATA_HOME");
        unsetenv("XDG_RUNTIME_DIR");
        RemoveTempDir(root);
    }

    void WriteSettingsFile(const std::string& text) {
        fs::create_directories(dataFolder);
        std::ofstream(dataFolder + "Locks.ini", std::ios::binary) << text;
    }

    fs::path root, appData, runtime;
    std::string dataFolder;
};

TEST_F(StartupTest, FirstStartCreatesTheFoldersAndTheSettingsFile) {
    char16_t error[kFolderErrorSize] = u"old";
    ASSERT_EQ(PrepareDataFolder(error), 0);
    EXPECT_EQ(error[0], u'\0');

    EXPECT_EQ(U8(g_Settings.dataFolder), dataFolder);
    EXPECT_EQ(U8(g_Settings.lockerDbPath), dataFolder + "data/qmlocks.db");
    EXPECT_EQ(U8(g_Settings.journalDbPath), dataFolder + "data/qmtapes.db");
    EXPECT_EQ(U8(g_Settings.settingsPath), dataFolder + "Locks.ini");
    EXPECT_TRUE(fs::is_directory(dataFolder + "data"));
    EXPECT_TRUE(fs::is_directory(dataFolder + "backup"));
    EXPECT_FALSE(fs::exists(dataFolder + "data/qmlocks.db")); // never created here
    EXPECT_EQ(ReadText(dataFolder + "Locks.ini"), "[Common]\nMode=2\nBoxes=" + dataFolder +
                                                      "data/qmlocks.db\nTapes=" + dataFolder +
                                                      "data/qmtapes.db\n");
    EXPECT_TRUE(g_shown.empty());
}

// The bytes of `utf8` as UTF-16LE with its byte-order mark, as the Windows build writes the file.
std::string Utf16Le(const std::string& utf8) {
    std::string out = "\xFF\xFE";
    for (char16_t u : Utf8ToUtf16(utf8))
        out += std::string{static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
    return out;
}

// An existing Locks.ini is only read: missing keys keep their defaults, and neither data/
// nor backup/ is looked at, even when they are gone.
TEST_F(StartupTest, AnExistingSettingsFileIsReadAndNothingIsCreated) {
    const std::string boxes300(300, 'b');
    const std::string tooLong(Settings::kPathSize, 't');
    const std::string copiedIni = "[Common]\r\nMode=2\r\nBoxes=/mnt/\xCE\xE1\xF9\xE8\xE5/x.db\r\n";
    struct Case {
        std::string file, boxes, tapes;
        bool refused; // a path longer than this system's: empty, and a box names the setting
    } cases[] = {
        {"[Common]\nBoxes=/srv/lockers/x.db\n", "/srv/lockers/x.db", dataFolder + "data/qmtapes.db",
         false},
        {"; nothing set\n", dataFolder + "data/qmlocks.db", dataFolder + "data/qmtapes.db", false},
        {Utf16Le("[Common]\r\nBoxes=/srv/шкафчики/x.db\r\n"), "/srv/шкафчики/x.db",
         dataFolder + "data/qmtapes.db", false},
        // Copied from a Windows desk: code page 1251.
        {copiedIni, "/mnt/Общие/x.db", dataFolder + "data/qmtapes.db", false},
        // A long path is used whole, never cut to name another file.
        {"[common]\ntapes = /j.db\nboxes=/" + boxes300 + "\n", "/" + boxes300, "/j.db", false},
        {"[Common]\nTapes=/" + tooLong + "\n", dataFolder + "data/qmlocks.db", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.substr(0, 40));
        g_Settings = Settings{};
        g_shown.clear();
        WriteSettingsFile(c.file);
        char16_t error[kFolderErrorSize];
        ASSERT_EQ(PrepareDataFolder(error), 0);
        EXPECT_EQ(U8(g_Settings.lockerDbPath), c.boxes);
        EXPECT_EQ(U8(g_Settings.journalDbPath), c.tapes);
        EXPECT_EQ(ReadText(dataFolder + "Locks.ini"), c.file);
        EXPECT_FALSE(fs::exists(dataFolder + "data"));
        EXPECT_FALSE(fs::exists(dataFolder + "backup"));
        ASSERT_EQ(g_shown.size(), c.refused ? 1u : 0u);
        if (c.refused)
            EXPECT_EQ(U8(g_shown[0].text.c_str()),
                      "Путь в параметре Tapes файла " + dataFolder + "Locks.ini длиннее " +
                          std::to_string(Settings::kPathSize - 1) +
                          " знаков, станция его не использует. Укажите в этом параметре путь "
                          "покороче.");
    }
}

// How the settings file was read goes to the trace: passed over (the defaults serve, and the
// trace says why), or read in an encoding told from its bytes.
TEST_F(StartupTest, HowTheSettingsFileWasReadIsTraced) {
    fs::create_directories(dataFolder);
    const std::string path = dataFolder + "Locks.ini";
    struct Case {
        bool fifo;
        std::string bytes, traced;
    } cases[] = {
        {true, "",
         "\tReadPathSettings: " + path +
             " не прочитан (это не обычный файл); используются пути по умолчанию\n"},
        {false, "[Common]\r\nBoxes=/\xC1.db\r\n",
         "\tReadPathSettings: " + path +
             " не является текстом UTF-8 и не имеет метки: прочитан в кодировке Windows-1251, "
             "как файл с рабочего места Windows\n"},
        {false, std::string("[\0C\0]\0\n\0", 8),
         "\tReadPathSettings: " + path +
             " прочитан как UTF-16LE: в нём нет метки порядка байтов\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.traced);
        fs::remove(path);
        if (c.fifo)
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        else
            WriteSettingsFile(c.bytes);
        g_Settings = Settings{};
        testing::internal::CaptureStderr();
        char16_t error[kFolderErrorSize];
        ASSERT_EQ(PrepareDataFolder(error), 0);
        const std::string out = testing::internal::GetCapturedStderr();
        EXPECT_NE(out.find(c.traced), std::string::npos) << out;
        if (c.fifo)
            EXPECT_EQ(U8(g_Settings.lockerDbPath), dataFolder + "data/qmlocks.db");
    }
}

std::string FolderMessage(int code, const std::string& path) {
    std::string text = Utf16ToUtf8(StringText(258));
    text.replace(text.find("%i"), 2, std::to_string(code));
    text.replace(text.find("%s"), 2, path);
    return text;
}

TEST_F(StartupTest, AFolderThatCannotBeMadeFailsWithoutWritingTheSettings) {
    char16_t error[kFolderErrorSize];

    // The application-data folder itself cannot be had: no detail to give.
    std::ofstream(root / "plain") << "x";
    setenv("XDG_DATA_HOME", (root / "plain" / "share").c_str(), 1);
    EXPECT_EQ(PrepareDataFolder(error), -1);
    EXPECT_EQ(error[0], u'\0');

    // A folder so deep that the database paths would not fit whole: nothing is made, since a
    // path cut to fit would name some other file.
    fs::path deep = root;
    while (deep.native().size() < Settings::kPathSize - 30)
        deep /= std::string(std::min<size_t>(200, Settings::kPathSize - 30 - deep.native().size()),
                            'd');
    setenv("XDG_DATA_HOME", deep.c_str(), 1);
    EXPECT_EQ(PrepareDataFolder(error), -1);
    EXPECT_EQ(error[0], u'\0');
    EXPECT_TRUE(fs::is_directory(deep)); // the application-data folder itself was fine
    EXPECT_FALSE(fs::exists(deep / "Quellmark"));

    // The data folder cannot be made: message 258 with the code and the folder.
    setenv("XDG_DATA_HOME", appData.c_str(), 1);
    fs::create_directories(appData);
    std::ofstream(appData / "Quellmark") << "x";
    EXPECT_EQ(PrepareDataFolder(error), -1);
    EXPECT_EQ(U8(error), FolderMessage(EEXIST, dataFolder));

    // data/ cannot be made: backup/ is not tried and Locks.ini is not written.
    fs::remove(appData / "Quellmark");
    fs::create_directories(dataFolder);
    std::ofstream(dataFolder + "data") << "x";
    EXPECT_EQ(PrepareDataFolder(error), -1);
    EXPECT_EQ(U8(error), FolderMessage(EEXIST, dataFolder + "data/"));
    EXPECT_FALSE(fs::exists(dataFolder + "backup"));
    EXPECT_FALSE(fs::exists(dataFolder + "Locks.ini"));
    EXPECT_TRUE(g_shown.empty()); // showing is the caller's choice
}

// A child process that holds instance locks until it is killed, as a running sibling would.
class LockHolder {
public:
    explicit LockHolder(const std::vector<std::string>& names) {
        int ready[2], quit[2];
        if (pipe(ready) != 0 || pipe(quit) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            close(ready[0]);
            close(quit[1]);
            std::vector<platform::InstanceLock> locks(names.size());
            char ok = 1;
            for (size_t i = 0; i < names.size(); ++i)
                if (locks[i].Create(names[i]) != 0)
                    ok = 0;
            if (write(ready[1], &ok, 1) != 1)
                _exit(2);
            char c;
            while (read(quit[0], &c, 1) < 0 && errno == EINTR) {
            }
            _exit(0);
        }
        close(ready[1]);
        close(quit[0]);
        m_quit = quit[1];
        char ok = 0;
        m_ready = read(ready[0], &ok, 1) == 1 && ok == 1;
        close(ready[0]);
    }
    ~LockHolder() { Kill(); }
    bool Ready() const { return m_pid > 0 && m_ready; }
    // Ends the holder the hard way: nothing of it may survive in the lock.
    void Kill() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
        if (m_quit >= 0) {
            close(m_quit);
            m_quit = -1;
        }
    }

private:
    pid_t m_pid = -1;
    int m_quit = -1;
    bool m_ready = false;
};

TEST_F(StartupTest, RefusesToRunBesideTheSiblingsOrASecondCopy) {
    const std::vector<std::string> all = {"DraveloMutex", "TessaryMutex", "KeyvaneMutex"};
    struct Case {
        std::vector<std::string> held;
        int message;
    } cases[] = {
        {{"DraveloMutex", "TessaryMutex"}, 301}, // only the first one found is reported
        {{"TessaryMutex", "KeyvaneMutex"}, 302},
        {{"KeyvaneMutex"}, 233},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        g_shown.clear();
        LockHolder holder(c.held);
        ASSERT_TRUE(holder.Ready());
        EXPECT_FALSE(CheckSingleInstance());
        ASSERT_EQ(g_shown.size(), 1u);
        EXPECT_EQ(g_shown[0].text, StringText(c.message));
        EXPECT_EQ(g_shown[0].caption, u"Keyvane");
        EXPECT_TRUE(platform::InstanceLock::Exists(c.held[0])); // the running one is untouched

        holder.Kill();
        for (const std::string& name : all)
            EXPECT_FALSE(platform::InstanceLock::Exists(name)) << name; // no stale lock
    }
    g_shown.clear();
    ASSERT_TRUE(CheckSingleInstance());
    EXPECT_TRUE(g_shown.empty());
    EXPECT_TRUE(platform::InstanceLock::Exists("KeyvaneMutex"));
    ReleaseSingleInstance();
    EXPECT_FALSE(platform::InstanceLock::Exists("KeyvaneMutex"));
}

TEST_F(StartupTest, ALockThatCannotBeMadeIsReported) {
    fs::create_directory(runtime / "KeyvaneMutex.lock"); // a folder where the file would go
    EXPECT_FALSE(CheckSingleInstance());
    ASSERT_EQ(g_shown.size(), 1u);
    EXPECT_EQ(g_shown[0].text, u"Ошибка создания Mutex!");
}

TEST_F(StartupTest, MessagesGoToTheDebugOutputWithoutABox) {
    SetMessageBoxHandler(nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(ShowResourceMessage(176), 1);
    EXPECT_EQ(ShowResourceMessage(u"свой текст", 0), 1);
    std::string out = testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("\tОшибка чтения конфигурации!\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\tсвой текст\n"), std::string::npos) << out;

    SetMessageBoxHandler(&RecordBox);
    ShowResourceMessage(u"x", 0);
    ASSERT_EQ(g_shown.size(), 1u);
    EXPECT_EQ(g_shown[0].caption, u"");
}

} // namespace
