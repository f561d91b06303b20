// Peak memory of the start-up's reads of outsized input: a logo of 300 MB, logos of 16000² and
// 40000² pixels, a logo at the bound, and a 15 MB Locks.ini in each encoding. Each case runs
// in a process of its own, which reports its peak resident size (VmHWM): the logo pane's read,
// the follower's look at the file (which reads the logo's first bytes on each change), and the
// whole station, started on the case's file until its window and search are up. Each is
// compared with its floor, the same with a tiny database.
//   size_cases_bench [KEYVANE]   (KEYVANE: the station's binary; beside this one by default)
#include "common/text.h"
#include "db/locker_db.h"
#include "db/locker_follower.h"
#include "map/ui/logo_view.h"
#include "platform/profile.h"
#include "tests/support/png_header.h"
#include "tests/support/temp_dir.h"
#include "tools/mklockerdb/locker_db_maker.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sqlite3.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

bool MakeLogoDb(const std::string& path, const std::vector<uint8_t>& logo, long zeroBytes) {
    lockerdb::LockerDbMaker maker;
    if (!maker.Create(path) || !maker.SetMapSize(800, 600))
        return false;
    if (logo.empty() && zeroBytes == 0)
        return true; // no logo
    if (zeroBytes > 0)
        return maker.Exec("INSERT INTO Logo VALUES (zeroblob(" + std::to_string(zeroBytes) + "));");
    return maker.SetLogo(logo);
}

std::string Logo(const std::string& path) {
    int argc = 1;
    char name[] = "size_cases_bench";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    CLockerDb db;
    std::u16string error;
    if (!db.OpenLockerDatabase(Utf8ToUtf16(path).c_str(), error))
        return "open failed";
    CLogoView view;
    int w = 240, h = 180;
    const bool shown = view.LoadLogo(db, w, h, error);
    return shown ? "shown " + std::to_string(w) + " x " + std::to_string(h)
                 : "refused: " + Utf16ToUtf8(error);
}

// The follower's first look at the file, the map and the logo's first bytes, on its thread.
std::string Follow(const std::string& path) {
    CLockerFollower follower(nullptr, 0);
    follower.Start(Utf8ToUtf16(path).c_str(), 10);
    LockerFileNews news;
    for (int i = 0; i < 3000 && !follower.Take(news); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    follower.Stop();
    return news.hasPicture ? "followed" : "no picture: " + Utf16ToUtf8(news.trouble);
}

std::string Ini(const std::string& path) {
    char16_t out[260];
    platform::ProfileReadString(u"Common", u"Boxes", u"(default)", out, 260,
                                Utf8ToUtf16(path).c_str());
    return "Boxes=" + Utf16ToUtf8(out);
}

// Runs this program afresh with `mode` and `path`; its answer and its peak resident size in
// KiB, from a process that holds nothing of the harness.
std::pair<std::string, long> Measure(const std::string& mode, const std::string& path) {
    int fds[2];
    if (pipe(fds) != 0)
        return {"pipe failed", 0};
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        dup2(fds[1], STDOUT_FILENO);
        execl("/proc/self/exe", "size_cases_bench", mode.c_str(), path.c_str(), nullptr);
        _exit(127);
    }
    close(fds[1]);
    std::string answer;
    char buf[1024];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        answer.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    const size_t tab = answer.rfind('\t');
    if (tab == std::string::npos)
        return {answer, 0};
    return {answer.substr(0, tab), std::atol(answer.c_str() + tab + 1)};
}

long PeakOf(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

// The station started on `db` (through a Locks.ini of a data folder of its own), without an
// adapter: its peak once the search has begun and the follower has looked at the file, and
// what it traced of the logo.
std::pair<std::string, long> MeasureStation(const std::string& keyvane, const std::string& db,
                                            const std::filesystem::path& dir) {
    const std::filesystem::path home =
        dir / ("station-" + std::to_string(getpid()) + "-" + std::to_string(std::rand()));
    std::filesystem::create_directories(home / "Quellmark" / "Tessary");
    std::filesystem::create_directories(home / "run");
    std::ofstream(home / "Quellmark" / "Tessary" / "Locks.ini")
        << "[Common]\nMode=2\nBoxes=" << db << "\nTapes=" << (home / "qmtapes.db").string() << "\n";
    const std::string log = (home / "station.log").string();
    const pid_t child = fork();
    if (child == 0) {
        setenv("XDG_DATA_HOME", home.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (home / "run").c_str(), 1);
        setenv("KEYVANE_PORTS", (home / "no-port").c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        if (!freopen(log.c_str(), "w", stderr))
            _exit(126);
        execl(keyvane.c_str(), "keyvane", nullptr);
        _exit(127);
    }
    auto traced = [&] {
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    bool up = false;
    for (int i = 0; i < 2000 && !up; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        up = traced().find("Поиск адаптера") != std::string::npos;
    }
    // A few of the follower's rounds.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const long peak = PeakOf(child);
    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    std::string answer = up ? "window and search up" : "did not start";
    const std::string text = traced();
    for (const char* word : {"Логотип", "логотип"}) {
        const size_t at = text.find(word);
        if (at != std::string::npos) {
            const size_t start = text.rfind('\t', at) + 1;
            answer += "; " + text.substr(start, text.find('\n', at) - start);
            break;
        }
    }
    return {answer, peak};
}

std::string Utf16Le(const std::string& ascii, bool mark) {
    std::string out = mark ? "\xFF\xFE" : "";
    out.reserve(ascii.size() * 2 + 2);
    for (char c : ascii) {
        out.push_back(c);
        out.push_back('\0');
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc == 3 && argv[1][0] == '-') {
        const std::string mode = argv[1];
        const std::string answer = mode == "--logo"     ? Logo(argv[2])
                                   : mode == "--follow" ? Follow(argv[2])
                                   : mode == "--ini"    ? Ini(argv[2])
                                                        : std::string();
        // The peak of this process image alone (the one before exec is not counted).
        std::ifstream status("/proc/self/status");
        std::string line, peak = "0";
        while (std::getline(status, line))
            if (line.rfind("VmHWM:", 0) == 0)
                peak = line.substr(6);
        std::printf("%s\t%ld", answer.c_str(), std::atol(peak.c_str()));
        return 0;
    }
    const std::filesystem::path dir = MakeTempDir("kv-size-cases");
    struct Case {
        std::string name, mode, path;
    };
    std::vector<Case> cases;
    auto logoCase = [&](const std::string& name, std::vector<uint8_t> bytes, long zeros) {
        const std::string path = (dir / (std::to_string(cases.size()) + ".db")).string();
        if (!MakeLogoDb(path, bytes, zeros))
            std::fprintf(stderr, "could not make %s\n", name.c_str());
        cases.push_back({name, "--logo", path});
    };
    logoCase("tiny database, no logo (the floor)", {}, 0);
    logoCase("logo: 300 MB blob", {}, 300L << 20);
    logoCase("logo: PNG 16000 x 16000", PngHeaderOnly(16000, 16000), 0);
    logoCase("logo: PNG 40000 x 40000", PngHeaderOnly(40000, 40000), 0);
    {
        QImage image(CLogoView::kMaxLogoSide, CLogoView::kMaxLogoSide, QImage::Format_RGB32);
        image.fill(Qt::blue);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        logoCase("logo: PNG 2048 x 2048 (the bound)", {png.begin(), png.end()}, 0);
    }
    logoCase("logo: PNG 240 x 180, cut short after its header", PngHeaderOnly(240, 180), 0);
    // 15 MB of comment lines the management program might keep, the key at the end.
    std::string ini;
    while (ini.size() < (15u << 20))
        ini += "; a line of the management program's own settings, kept as it stands\r\n";
    ini += "[Common]\r\nBoxes=/srv/lockers/qmlocks.db\r\n";
    for (auto [name, bytes] :
         {std::pair{std::string("Locks.ini: 15 MB UTF-8"), ini},
          std::pair{std::string("Locks.ini: 15 MB UTF-16LE with its mark"),
                    Utf16Le(ini.substr(0, ini.size() / 2), true) +
                        Utf16Le("\r\n[Common]\r\nBoxes=/srv/x.db\r\n", false)},
          std::pair{std::string("Locks.ini: 15 MB UTF-16LE without a mark"),
                    Utf16Le(ini.substr(0, ini.size() / 2), false) +
                        Utf16Le("\r\n[Common]\r\nBoxes=/srv/x.db\r\n", false)}}) {
        const std::string path = (dir / (std::to_string(cases.size()) + ".ini")).string();
        std::ofstream(path, std::ios::binary) << bytes;
        cases.push_back({name, "--ini", path});
    }
    std::string keyvane = argc > 1 ? argv[1] : std::string();
    if (keyvane.empty()) {
        char self[4096] = {};
        const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        keyvane = (std::filesystem::path(std::string(self, n > 0 ? size_t(n) : 0)).parent_path() /
                   "keyvane")
                      .string();
    }
    const auto iniFloor = Measure("--ini", (dir / "none.ini").string());
    std::printf("| case | read | peak resident memory | of its floor | what the station says |\n"
                "|---|---|---|---|---|\n");
    std::printf("| no Locks.ini | settings | %ld KiB | floor | |\n", iniFloor.second);
    long logoFloor = 0, followFloor = 0, stationFloor = 0;
    auto row = [](const Case& c, const char* read, const std::pair<std::string, long>& m,
                  long floor) {
        std::printf("| %s | %s | %ld KiB | %.2f× | %s |\n", c.name.c_str(), read, m.second,
                    floor > 0 ? double(m.second) / double(floor) : 0.0, m.first.c_str());
    };
    for (const Case& c : cases) {
        if (c.mode == "--ini") {
            row(c, "settings", Measure(c.mode, c.path), iniFloor.second);
            continue;
        }
        const auto logo = Measure("--logo", c.path);
        const auto follow = Measure("--follow", c.path);
        const auto station = access(keyvane.c_str(), X_OK) == 0
                                 ? MeasureStation(keyvane, c.path, dir)
                                 : std::pair<std::string, long>{"no " + keyvane, 0};
        if (logoFloor == 0) {
            logoFloor = logo.second;
            followFloor = follow.second;
            stationFloor = station.second;
        }
        row(c, "logo pane", logo, logoFloor);
        row(c, "follower", follow, followFloor);
        row(c, "station", station, stationFloor);
    }
    RemoveTempDir(dir);
    return 0;
}
