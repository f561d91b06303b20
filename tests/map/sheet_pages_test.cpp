// Map pages in a tab widget and the logo pane, on the offscreen platform.
#include "map/ui/bitmap_view.h"
#include "map/ui/logo_view.h"
#include "map/ui/sheet_page.h"
#include "map/ui/sheet_pages.h"
#include "tests/map/locker_fixture.h"
#include "tests/map/qt_app.h"
#include "tests/support/png_header.h"

#include <QAccessible>
#include <QBuffer>
#include <QTabBar>
#include <QTabWidget>
#include <gtest/gtest.h>

namespace {

void Settle() {
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
    }
}

void AddAllPages(QTabWidget& tabs, const CLockerDb& db) {
    std::vector<SheetInfo> sheets;
    db.ListSheets(sheets);
    for (const SheetInfo& sheet : sheets) {
        AddSheetPage(&tabs, db, sheet, 20, 20);
    }
}

CBitmapView* Page(QTabWidget& tabs, int i) {
    return PageView(&tabs, i);
}

TEST(SheetPages, OnePagePerSheetInSheetOrderFirstOnShow) {
    TestApp();
    LockerFixture f;
    ASSERT_TRUE(f.Make([](lockerdb::LockerDbMaker& m) {
        return m.AddSheet({7, "Третий этаж", 3}) && m.AddSheet({8, "Первый этаж", 1}) &&
               m.AddSheet({9, "Второй этаж", 2}) && m.AddBox(MakeBoxRow(1, 8, 10, 10, 60, 30));
    })) << f.error;
    QTabWidget tabs;
    AddAllPages(tabs, *f.db);
    ASSERT_EQ(tabs.count(), 3);
    EXPECT_EQ(tabs.tabText(0), QString::fromUtf8("Первый этаж"));
    EXPECT_EQ(tabs.tabText(1), QString::fromUtf8("Второй этаж"));
    EXPECT_EQ(tabs.tabText(2), QString::fromUtf8("Третий этаж"));
    EXPECT_EQ(tabs.currentIndex(), 0);
    EXPECT_TRUE(tabs.isMovable());
    ASSERT_NE(Page(tabs, 0), nullptr);
    EXPECT_EQ(Page(tabs, 0)->Sheet().id, 8);
    EXPECT_EQ(Page(tabs, 0)->ScrollSize(), QSize(840, 640));
    EXPECT_EQ(Page(tabs, 0)->ScrollOffset(), QPoint(0, 0));
}

// A page's map view is made when the page is first shown: a file of many sheets costs a
// plain widget per sheet at start, and a page shown later is drawn as the model is then.
TEST(SheetPages, APagesViewIsMadeWhenItIsFirstShown) {
    TestApp();
    LockerFixture f;
    ASSERT_TRUE(f.Make([](lockerdb::LockerDbMaker& m) {
        return m.AddSheet({1, "А", 1}) && m.AddSheet({2, "Б", 2}) && m.AddSheet({3, "В", 3}) &&
               m.AddBox(MakeBoxRow(17, 3, 100, 40, 60, 30, 0));
    })) << f.error;
    std::vector<SheetInfo> sheets;
    f.db->ListSheets(sheets);
    CSheetTabs tabs;
    AddSheetPages(&tabs, *f.db, sheets, 20, 20);
    tabs.resize(900, 700);
    tabs.show();
    Settle();
    auto made = [&](int i) {
        return qobject_cast<CSheetPage*>(tabs.widget(i))->MadeView() != nullptr;
    };
    EXPECT_TRUE(made(0));
    EXPECT_FALSE(made(1));
    EXPECT_FALSE(made(2));
    EXPECT_EQ(PageSheetId(&tabs, 2), 3);
    ASSERT_TRUE(f.db->ApplySavedWrite(CardLockerWrite(17, 0, 2, 0)));
    tabs.setCurrentIndex(2);
    Settle();
    EXPECT_FALSE(made(1));
    ASSERT_TRUE(made(2));
    CBitmapView* page = ShownView(&tabs);
    EXPECT_EQ(page->ScrollOffset(), QPoint(0, 0));
    EXPECT_EQ(page->size(), tabs.currentWidget()->size()); // the view fills its page
    EXPECT_EQ(page->viewport()->grab().toImage().pixelColor(123, 63), QColor(128, 0, 0));
}

TEST(SheetPages, RefreshRepaintsOnlyThePageOnShow) {
    TestApp();
    LockerFixture f;
    ASSERT_TRUE(f.Make([](lockerdb::LockerDbMaker& m) {
        return m.AddSheet({1, "А", 1}) && m.AddSheet({2, "Б", 2}) && m.AddSheet({3, "В", 3});
    })) << f.error;
    QTabWidget tabs;
    AddAllPages(tabs, *f.db);
    tabs.resize(500, 400);
    tabs.show();
    tabs.setCurrentIndex(1);
    Settle();
    const int before[3] = {Page(tabs, 0)->PaintCount(), Page(tabs, 1)->PaintCount(),
                           Page(tabs, 2)->PaintCount()};
    RefreshActivePage(&tabs);
    Settle();
    EXPECT_EQ(Page(tabs, 0)->PaintCount(), before[0]);
    EXPECT_GT(Page(tabs, 1)->PaintCount(), before[1]);
    EXPECT_EQ(Page(tabs, 2)->PaintCount(), before[2]);
}

TEST(SheetPages, RefreshAfterACardCheckShowsTheLockersNewColour) {
    TestApp();
    LockerFixture f;
    ASSERT_TRUE(f.Make([](lockerdb::LockerDbMaker& m) {
        return m.AddSheet({1, "Зал", 1}) && m.AddBox(MakeBoxRow(17, 1, 100, 40, 60, 30, 0));
    })) << f.error;
    QTabWidget tabs;
    AddAllPages(tabs, *f.db);
    tabs.resize(900, 700);
    tabs.show();
    Settle();
    CBitmapView* page = Page(tabs, 0);
    EXPECT_EQ(page->viewport()->grab().toImage().pixelColor(123, 63), QColor(255, 255, 0));
    ASSERT_TRUE(f.db->ApplySavedWrite(CardLockerWrite(17, 0, 2, 0)));
    RefreshActivePage(&tabs);
    Settle();
    EXPECT_EQ(page->viewport()->grab().toImage().pixelColor(123, 63), QColor(128, 0, 0));
}

TEST(SheetPages, NoSheetNoPageAndTheRefreshDoesNothing) {
    TestApp();
    LockerFixture f;
    ASSERT_TRUE(f.Make(nullptr)) << f.error;
    QTabWidget tabs;
    AddAllPages(tabs, *f.db);
    EXPECT_EQ(tabs.count(), 0);
    RefreshActivePage(&tabs);
    RefreshActivePage(nullptr);
}

TEST(SheetPages, DemoDatabaseScreen) {
    TestApp();
    LockerFixture f;
    std::string error;
    ASSERT_TRUE(lockerdb::WriteDemoDatabase(f.lockerPath, error)) << error;
    ASSERT_TRUE(f.Open()) << f.error;
    QTabWidget tabs;
    AddAllPages(tabs, *f.db);
    ASSERT_GT(tabs.count(), 0);
    tabs.resize(880, 700);
    tabs.show();
    Settle();
    SaveScreen(tabs.grab().toImage(), "sheet_page");
}

// --- the logo pane ---

QByteArray Encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

QImage Solid(int w, int h, QColor c) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(c);
    return image;
}

// A 1 x 1 red picture in GIF; Qt reads GIF but does not write it.
const uint8_t kRedGif[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00,
                           0x00, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2C, 0x00, 0x00, 0x00, 0x00,
                           0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B};

bool MakeLogoDb(LockerFixture& f, const std::vector<uint8_t>& logo, bool withTable = true) {
    lockerdb::Layout layout;
    layout.logo = withTable;
    lockerdb::LockerDbMaker maker;
    if (!maker.Create(f.lockerPath, layout) || !maker.SetMapSize(800, 600) ||
        (!logo.empty() && !maker.SetLogo(logo))) {
        f.error = maker.Error();
        return false;
    }
    maker.Close();
    return f.Open();
}

std::vector<uint8_t> Bytes(const QByteArray& a) {
    return {a.begin(), a.end()};
}

TEST(LogoView, DecodesEachFormatAtItsPixelSize) {
    TestApp();
    std::vector<uint8_t> png(96 * 48 * 3);
    for (size_t i = 0; i < png.size(); i += 3) {
        png[i + 2] = 255; // blue
    }
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int width, height;
        QColor colour;
    } cases[] = {
        {"png", lockerdb::EncodePng(96, 48, png), 96, 48, QColor(0, 0, 255)},
        {"jpeg", Bytes(Encoded(Solid(30, 20, QColor(0, 128, 0)), "JPG")), 30, 20,
         QColor(0, 128, 0)},
        {"bmp", Bytes(Encoded(Solid(17, 9, QColor(255, 0, 0)), "BMP")), 17, 9, QColor(255, 0, 0)},
        {"gif", std::vector<uint8_t>(std::begin(kRedGif), std::end(kRedGif)), 1, 1,
         QColor(255, 0, 0)},
    };
    for (const Case& c : cases) {
        LockerFixture f;
        ASSERT_TRUE(MakeLogoDb(f, c.bytes)) << f.error;
        CLogoView view;
        view.resize(300, 200);
        int w = 240, h = 180;
        std::u16string error;
        EXPECT_TRUE(view.LoadLogo(*f.db, w, h, error)) << c.name;
        EXPECT_TRUE(view.HasPicture()) << c.name;
        EXPECT_EQ(w, c.width) << c.name;
        EXPECT_EQ(h, c.height) << c.name;
        const QImage shown = view.grab().toImage();
        const QColor corner = shown.pixelColor(0, 0);
        const QColor last = shown.pixelColor(c.width - 1, c.height - 1);
        for (const QColor& px : {corner, last}) {
            EXPECT_NEAR(px.red(), c.colour.red(), 8) << c.name;
            EXPECT_NEAR(px.green(), c.colour.green(), 8) << c.name;
            EXPECT_NEAR(px.blue(), c.colour.blue(), 8) << c.name;
        }
        // Beyond the natural size the pane shows its own background, the window colour.
        const QColor background(Qt::white);
        EXPECT_EQ(shown.pixelColor(c.width + 1, 0), background) << c.name;
        EXPECT_EQ(shown.pixelColor(0, c.height + 1), background) << c.name;
    }
}

TEST(LogoView, LargerPictureIsCutOffNotStretched) {
    TestApp();
    QImage image(400, 300, QImage::Format_RGB32);
    image.fill(QColor(255, 0, 0));
    for (int y = 0; y < 300; ++y) {
        for (int x = 150; x < 400; ++x) {
            image.setPixelColor(x, y, QColor(0, 0, 255));
        }
    }
    LockerFixture f;
    ASSERT_TRUE(MakeLogoDb(f, Bytes(Encoded(image, "PNG")))) << f.error;
    CLogoView view;
    view.resize(300, 200);
    int w = 240, h = 180;
    std::u16string error;
    ASSERT_TRUE(view.LoadLogo(*f.db, w, h, error));
    EXPECT_EQ(w, 400);
    EXPECT_EQ(h, 300);
    const QImage shown = view.grab().toImage();
    EXPECT_EQ(shown.size(), QSize(300, 200));
    EXPECT_EQ(shown.pixelColor(149, 100), QColor(255, 0, 0));
    EXPECT_EQ(shown.pixelColor(150, 100), QColor(0, 0, 255));
    EXPECT_EQ(shown.pixelColor(299, 199), QColor(0, 0, 255));
}

TEST(LogoView, NoPictureOrUndecodableBytes) {
    TestApp();
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool table, result;
    } cases[] = {
        {"empty table", {}, true, true},
        {"no table", {}, false, true},
        {"not a picture", {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c'}, true, false},
        {"png signature, then garbage",
         {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 'g', 'a', 'r', 'b', 'a', 'g', 'e'},
         true,
         false},
    };
    for (const Case& c : cases) {
        LockerFixture f;
        ASSERT_TRUE(MakeLogoDb(f, c.bytes, c.table)) << f.error;
        CLogoView view;
        int w = 240, h = 180;
        std::u16string error;
        EXPECT_EQ(view.LoadLogo(*f.db, w, h, error), c.result) << c.name;
        EXPECT_FALSE(view.HasPicture()) << c.name;
        EXPECT_EQ(w, 240) << c.name;
        EXPECT_EQ(h, 180) << c.name;
        EXPECT_EQ(error.empty(), c.result) << c.name;
        // An empty pane is the window colour.
        view.resize(240, 180);
        const QImage shown = view.grab().toImage();
        EXPECT_EQ(shown.pixelColor(0, 0), QColor(Qt::white)) << c.name;
        EXPECT_EQ(shown.pixelColor(239, 179), QColor(Qt::white)) << c.name;
    }
}

// Logos over the bounds are refused with what is wrong with them, before decoding; a logo at
// the bound is shown.
TEST(LogoView, RefusesALogoOverItsBoundsWithItsTrueReason) {
    TestApp();
    QImage atBound(CLogoView::kMaxLogoSide, 10, QImage::Format_RGB32);
    atBound.fill(Qt::red);
    QByteArray atBoundPng;
    QBuffer buffer(&atBoundPng);
    buffer.open(QIODevice::WriteOnly);
    atBound.save(&buffer, "PNG");
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool shown;
        const char* says;
    } cases[] = {
        {"16000 x 16000", PngHeaderOnly(16000, 16000), false, "16000 × 16000 пикселей"},
        {"40000 x 40000", PngHeaderOnly(40000, 40000), false, "40000 × 40000 пикселей"},
        {"one side over", PngHeaderOnly(2049, 10), false, "2049 × 10 пикселей"},
        {"at the bound", Bytes(atBoundPng), true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LockerFixture f;
        ASSERT_TRUE(MakeLogoDb(f, c.bytes)) << f.error;
        CLogoView view;
        int w = 240, h = 180;
        std::u16string error;
        EXPECT_EQ(view.LoadLogo(*f.db, w, h, error), c.shown);
        EXPECT_EQ(view.HasPicture(), c.shown);
        if (c.shown) {
            EXPECT_EQ(w, CLogoView::kMaxLogoSide);
            EXPECT_EQ(h, 10);
        } else {
            EXPECT_EQ(w, 240);
            EXPECT_EQ(h, 180);
            const QString text = QString::fromStdU16String(error);
            EXPECT_TRUE(text.contains(QString::fromUtf8(c.says))) << text.toStdString();
            EXPECT_TRUE(text.contains(QStringLiteral("больше допустимого"))) << text.toStdString();
        }
    }
}

TEST(LogoView, DemoLogoScreen) {
    TestApp();
    LockerFixture f;
    ASSERT_TRUE(MakeLogoDb(f, lockerdb::DemoLogoPng())) << f.error;
    CLogoView view;
    int w = 240, h = 180;
    std::u16string error;
    ASSERT_TRUE(view.LoadLogo(*f.db, w, h, error));
    view.resize(240, 180);
    view.show();
    Settle();
    SaveScreen(view.grab().toImage(), "logo_pane");
}

} // namespace

// Sheet names show as they are written whichever way the pages came: '&' is not taken for a
// shortcut mark (what the tab bar tells a screen reader is its text with the marks taken
// out), and a name too long for a tab ends in "…" with the whole name in the tab's tooltip.
TEST(SheetPages, TabsShowTheSheetNamesAsWritten) {
    TestApp();
    const std::string longName = "Раздевалка второго этажа у бассейна, женская половина, ряд 12";
    LockerFixture f;
    ASSERT_TRUE(f.Make([&](lockerdb::LockerDbMaker& m) {
        return m.AddSheet({1, "Сауна & бассейн", 1}) && m.AddSheet({2, "A&&B", 2}) &&
               m.AddSheet({3, longName, 3}) && m.AddSheet({4, std::string(100, 'S'), 4});
    })) << f.error;
    std::vector<SheetInfo> sheets;
    f.db->ListSheets(sheets);
    using Adder = void (*)(QTabWidget&, const CLockerDb&, const std::vector<SheetInfo>&);
    const struct {
        const char* how;
        Adder add;
    } ways[] = {
        {"one by one",
         [](QTabWidget& t, const CLockerDb& db, const std::vector<SheetInfo>& all) {
             for (const SheetInfo& sheet : all)
                 AddSheetPage(&t, db, sheet, 20, 20);
         }},
        {"all at once",
         [](QTabWidget& t, const CLockerDb& db, const std::vector<SheetInfo>& all) {
             AddSheetPages(&t, db, all, 20, 20);
         }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        CSheetTabs tabs;
        way.add(tabs, *f.db, sheets);
        ASSERT_EQ(tabs.count(), 4);
        tabs.resize(900, 400);
        tabs.show();
        Settle();
        QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(tabs.tabBar());
        ASSERT_NE(bar, nullptr);
        ASSERT_GE(bar->childCount(), 4);
        EXPECT_EQ(bar->child(0)->text(QAccessible::Name), QStringLiteral("Сауна & бассейн"));
        EXPECT_EQ(bar->child(1)->text(QAccessible::Name), QStringLiteral("A&&B"));
        EXPECT_TRUE(tabs.tabToolTip(0).isEmpty());
        for (int i : {2, 3}) {
            const QString shown = bar->child(i)->text(QAccessible::Name);
            EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
            EXPECT_LT(tabs.tabBar()->fontMetrics().horizontalAdvance(shown), 260);
        }
        EXPECT_EQ(tabs.tabToolTip(2), QString::fromStdString(longName));
        // The file's name is longer than the station keeps: the whole of what it keeps, cut.
        EXPECT_EQ(tabs.tabToolTip(3), QString(62, QLatin1Char('S')) + QChar(0x2026));
    }
}
