#pragma once
// Creates locker databases with the tables the management program keeps: for the demo, for
// test fixtures and for the load benchmark. Paths and texts are UTF-8.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace lockerdb {

// A text column that may be NULL.
using Text = std::optional<std::string>;

struct SheetRow {
    int id = 0;
    Text name;
    int order = 0;
};

struct BoxRow {
    int N = 0;
    int column1 = 0;
    Text caption;
    int left = 0, top = 0, width = 0, height = 0;
    Text dateTime1;
    int flags = 0;
    Text dateTime2, dateTime3;
    int status = 0;
    int sheet = 0; // SheetN
};

// Which tables Create makes; a missing one lets tests see the station's failure.
struct Layout {
    bool sheets = true, boxes = true, commonData = true, crypt = true, logo = true;
};

class LockerDbMaker {
public:
    LockerDbMaker() = default;
    ~LockerDbMaker(); // closes the file
    LockerDbMaker(const LockerDbMaker&) = delete;
    LockerDbMaker& operator=(const LockerDbMaker&) = delete;

    // Creates (or opens) the file and the tables of `layout` that are missing.
    bool Create(const std::string& path, const Layout& layout = {});
    // Inserts the one CommonData row (columns 3 and 4 are the map size).
    bool SetMapSize(int width, int height);
    bool AddSheet(const SheetRow& sheet);
    bool AddBox(const BoxRow& box);
    // One Crypt row of seven key texts (NULL allowed).
    bool AddKeys(const std::array<Text, 7>& keys);
    bool SetLogo(const std::vector<uint8_t>& picture);
    // Any statement, for what the helpers do not cover.
    bool Exec(const std::string& sql);
    void Close();

    const std::string& Error() const { return m_error; }
    sqlite3* Connection() const { return m_db; }

private:
    bool Fail();
    sqlite3* m_db = nullptr;
    std::string m_error;
};

// "AA BB CC DD EE FF 00 11"
std::string FormatKeyText(const uint8_t key[8]);

// The demo's card keys, key k = column k+1 of Crypt; key 3 is the master card's.
extern const uint8_t kDemoKeys[7][8];

// The demo: three sheets (SheetOrder 3, 1, 2), sixty lockers with every drawn Status,
// some with a low battery, locker 17 among them, the card keys and a PNG logo.
bool WriteDemoDatabase(const std::string& path, std::string& error);
// `lockers` lockers spread evenly over `sheets` sheets, in one transaction.
bool WriteLargeDatabase(const std::string& path, int lockers, int sheets, std::string& error);
// One line per Boxes row: "N<tab>Caption<tab>Status<tab>Flags", by N.
bool DumpBoxes(const std::string& path, std::string& out, std::string& error);

// A truecolour PNG of width x height pixels, `rgb` holding 3 bytes per pixel, row by row.
std::vector<uint8_t> EncodePng(int width, int height, const std::vector<uint8_t>& rgb);
// The demo logo: 240 x 120 pixels with a coloured band.
std::vector<uint8_t> DemoLogoPng();

} // namespace lockerdb
