// The demo database and the large one for the load benchmark.
#include "tools/mklockerdb/locker_db_maker.h"

#include <cmath>
#include <cstdio>

namespace lockerdb {

const uint8_t kDemoKeys[7][8] = {
    {0x3A, 0x91, 0x5C, 0x07, 0xE2, 0x4B, 0x68, 0xD5},
    {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0},
    {0xA5, 0x5A, 0xC3, 0x3C, 0x0F, 0xF0, 0x69, 0x96},
    {0x4D, 0x41, 0x53, 0x54, 0x45, 0x52, 0x21, 0x03},
    {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08},
    {0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7},
    {0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 0x00},
};

namespace {

bool AddDemoKeys(LockerDbMaker& maker) {
    std::array<Text, 7> texts;
    for (size_t k = 0; k < 7; ++k)
        texts[k] = FormatKeyText(kDemoKeys[k]);
    return maker.AddKeys(texts);
}

std::string DateText(int day, int hour, int minute) {
    char text[32];
    std::snprintf(text, sizeof text, "2012-11-%02d %02d:%02d:00", day, hour, minute);
    return text;
}

bool Finish(LockerDbMaker& maker, bool ok, std::string& error) {
    if (ok)
        ok = maker.Exec("COMMIT;");
    if (!ok) {
        error = maker.Error();
        maker.Exec("ROLLBACK;");
    }
    maker.Close();
    return ok;
}

} // namespace

bool WriteDemoDatabase(const std::string& path, std::string& error) {
    LockerDbMaker maker;
    if (!maker.Create(path) || !maker.Exec("BEGIN;")) {
        error = maker.Error();
        return false;
    }
    // Shown in SheetOrder: the women's room first, then the staff room, then the men's.
    struct DemoSheet {
        int id;
        const char* name;
        int order;
        int firstN;
        bool lettered;
    };
    const DemoSheet sheets[] = {{1, "Мужская раздевалка", 3, 1, false},
                                {2, "Женская раздевалка", 1, 21, false},
                                {3, "Персонал", 2, 101, true}};
    const int statuses[] = {0, 1, 2, 16, 32};
    bool ok = maker.SetMapSize(900, 640) && AddDemoKeys(maker) && maker.SetLogo(DemoLogoPng());
    int index = 0;
    for (const DemoSheet& sheet : sheets) {
        ok = ok && maker.AddSheet({sheet.id, sheet.name, sheet.order});
        for (int i = 0; i < 20 && ok; ++i, ++index) {
            BoxRow box;
            box.N = sheet.firstN + i;
            box.column1 = i;
            char caption[16];
            if (sheet.lettered)
                std::snprintf(caption, sizeof caption, "A-%02d", i + 1);
            else
                std::snprintf(caption, sizeof caption, "%d", box.N);
            box.caption = caption;
            box.left = 40 + (i % 10) * 82;
            box.top = 80 + (i / 10) * 260;
            box.width = 70;
            box.height = 180;
            box.dateTime1 = DateText(29, 8, index % 60);
            box.dateTime2 = DateText(28, 20, 15);
            box.dateTime3 = DateText(1, 0, 0);
            box.status = statuses[index % 5];
            // Some lockers report a low battery; some carry other bits the station keeps.
            box.flags = (index % 7 == 3 ? 0x02 : 0) | (index % 4 == 1 ? 0x10 : 0);
            box.sheet = sheet.id;
            ok = maker.AddBox(box);
        }
    }
    return Finish(maker, ok, error);
}

bool WriteLargeDatabase(const std::string& path, int lockers, int sheets, std::string& error) {
    if (lockers < 0 || sheets < 1) {
        error = "lockers >= 0 and sheets >= 1 are needed";
        return false;
    }
    LockerDbMaker maker;
    if (!maker.Create(path) || !maker.Exec("BEGIN;")) {
        error = maker.Error();
        return false;
    }
    int perSheet = (lockers + sheets - 1) / sheets;
    int columns = std::max(1, static_cast<int>(std::ceil(std::sqrt(perSheet))));
    int rows = (perSheet + columns - 1) / columns;
    constexpr int kPitch = 50, kSize = 40, kMargin = 20;
    bool ok = maker.SetMapSize(std::max(800, 2 * kMargin + columns * kPitch),
                               std::max(600, 2 * kMargin + rows * kPitch)) &&
              AddDemoKeys(maker) && maker.SetLogo(DemoLogoPng());
    for (int s = 0; s < sheets && ok; ++s)
        ok = maker.AddSheet({s + 1, "Лист " + std::to_string(s + 1), sheets - s});
    for (int n = 0; n < lockers && ok; ++n) {
        int sheet = n / perSheet, i = n % perSheet;
        BoxRow box;
        box.N = n + 1;
        box.caption = std::to_string(n + 1);
        box.left = kMargin + (i % columns) * kPitch;
        box.top = kMargin + (i / columns) * kPitch;
        box.width = kSize;
        box.height = kSize;
        box.dateTime1 = box.dateTime2 = box.dateTime3 = DateText(29, 8, n % 60);
        box.status = n % 3;
        box.sheet = sheet + 1;
        ok = maker.AddBox(box);
    }
    return Finish(maker, ok, error);
}

} // namespace lockerdb
