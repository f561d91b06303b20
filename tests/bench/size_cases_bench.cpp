// Peak memory of the start-up's reads of outsized input: a logo of 300 MB, logos of 16000² and
// 40000² pixels, a logo at the bound, and a 15 MB Locks.ini in each encoding. Each case runs
// in a process of its own, which reports its peak resident size (VmHWM).
//   size_cases_bench
#include "common/text.h"
#include "db/locker_db.h"
#include "map/ui/logo_view.h"
#include "platform/profile.h"
#include "tests/support/png_header.h"
#include "tests/support/temp_dir.h"
#include "tools/mklockerdb/locker_db_maker.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sqlite3.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

bool MakeLogoDb(const std::string& path, const std::vector<uint8_t>& logo, long zeroBytes) {
    lockerdb::LockerDbMaker maker;
    if (!maker.Create(path) || !maker.SetMapSize(800, 600))
        return false;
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
    if (argc == 3) {
        const std::string mode = argv[1];
        const std::string answer = mode == "--logo"  ? Logo(argv[2])
                                   : mode == "--ini" ? Ini(argv[2])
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
    const auto baseline = Measure("--ini", (dir / "none.ini").string());
    std::printf("| case | peak resident memory | what the station says |\n|---|---|---|\n");
    std::printf("| no Locks.ini (the program's floor) | %ld KiB | |\n", baseline.second);
    for (const Case& c : cases) {
        const auto [answer, peak] = Measure(c.mode, c.path);
        std::printf("| %s | %ld KiB | %s |\n", c.name.c_str(), peak, answer.c_str());
    }
    RemoveTempDir(dir);
    return 0;
}
