// The map page on the offscreen platform: pixels of a rendered sheet, clicks, scrolling.
#include "map/ui/bitmap_view.h"
#include "tests/map/locker_fixture.h"
#include "tests/map/qt_app.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QRegion>
#include <QScrollBar>
#include <QWheelEvent>
#include <gtest/gtest.h>

namespace {

class MapViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestApp();
        ASSERT_TRUE(f.Make([](lockerdb::LockerDbMaker& m) {
            return m.AddSheet({1, "Зал", 1}) &&
                   m.AddBox(MakeBoxRow(17, 1, 100, 40, 60, 30, 1, 0x01)) &&
                   m.AddBox(MakeBoxRow(1, 1, 200, 40, 60, 30, 0)) &&
                   m.AddBox(MakeBoxRow(2, 1, 300, 40, 60, 30, 2)) &&
                   m.AddBox(MakeBoxRow(3, 1, 400, 40, 60, 30, 16, 0, "Ремонт")) &&
                   m.AddBox(MakeBoxRow(4, 1, 500, 40, 60, 30, 32)) &&
                   m.AddBox(MakeBoxRow(5, 1, 600, 40, 60, 30, 7));
        })) << f.error;
        SheetInfo sheet;
        sheet.id = 1;
        view = std::make_unique<CBitmapView>(*f.db, sheet, 20, 20);
        view->resize(900, 700);
        view->show();
        view->SetupMapPage();
    }

    QImage Render() { return view->viewport()->grab().toImage(); }

    void Click(QPoint client) {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(client),
                          QPointF(view->viewport()->mapToGlobal(client)), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view->viewport(), &press);
    }

    LockerFixture f;
    std::unique_ptr<CBitmapView> view;
};

// A scroll step paints the strip it uncovers, and the page then looks as if painted whole.
TEST_F(MapViewTest, AScrollStepPaintsTheUncoveredStripOnly) {
    view->resize(400, 300);
    QCoreApplication::processEvents();
    struct Log : QObject {
        bool eventFilter(QObject* o, QEvent* e) override {
            if (e->type() == QEvent::Paint)
                painted += static_cast<QPaintEvent*>(e)->region();
            return QObject::eventFilter(o, e);
        }
        QRegion painted;
    } log;
    view->viewport()->installEventFilter(&log);
    const QSize port = view->viewport()->size();
    for (QPoint step : {QPoint(0, 17), QPoint(23, 0)}) {
        SCOPED_TRACE(step.x());
        log.painted = QRegion();
        view->SetScrollOffset(view->ScrollOffset() + step);
        QCoreApplication::processEvents();
        const QRect strip = log.painted.boundingRect();
        EXPECT_EQ(step.y() ? strip.height() : strip.width(), step.y() ? step.y() : step.x());
        EXPECT_EQ(step.y() ? strip.width() : strip.height(),
                  step.y() ? port.width() : port.height());
        // Against a view painted whole at the same offset.
        CBitmapView whole(*f.db, view->Sheet(), 20, 20);
        whole.resize(view->size());
        whole.show();
        whole.SetupMapPage();
        whole.SetScrollOffset(view->ScrollOffset());
        QCoreApplication::processEvents();
        EXPECT_EQ(Render(), whole.viewport()->grab().toImage());
    }
}

TEST_F(MapViewTest, FrameAndGridPixels) {
    const QImage img = Render();
    SaveScreen(img, "map_page");
    struct Probe {
        int x, y, r, g, b;
    } probes[] = {
        {19, 19, 0, 0, 0},         {820, 19, 0, 0, 0},        {820, 620, 0, 0, 0},
        {19, 620, 0, 0, 0},        {19, 300, 0, 0, 0},        {820, 300, 0, 0, 0},
        {18, 300, 255, 255, 255},  {821, 300, 255, 255, 255}, {400, 621, 255, 255, 255},
        {69, 300, 196, 196, 196},  {769, 300, 196, 196, 196}, {68, 300, 255, 255, 255},
        {819, 300, 255, 255, 255}, {300, 69, 196, 196, 196},  {300, 569, 196, 196, 196},
        {300, 619, 255, 255, 255},
    };
    for (const Probe& p : probes) {
        EXPECT_TRUE(SameRgb(img.pixel(p.x, p.y), p.r, p.g, p.b))
            << p.x << "," << p.y << " is " << std::hex << img.pixel(p.x, p.y);
    }
}

TEST_F(MapViewTest, BoxOutlineFillAndBatteryBarPixels) {
    const QImage img = Render();
    struct Probe {
        int x, y, r, g, b;
    } probes[] = {
        // Outline over 120..179 x 60..89, a white ring, the fill over 122..177 x 62..87.
        {150, 60, 0, 0, 0},
        {150, 89, 0, 0, 0},
        {120, 75, 0, 0, 0},
        {179, 70, 0, 0, 0},
        {180, 70, 255, 255, 255},
        {150, 90, 255, 255, 255},
        {121, 70, 255, 255, 255},
        {122, 62, 0, 128, 0},
        {177, 87, 0, 128, 0},
        // The 6 x 6 corner: cut at (120..121, 60) and (120, 61), a stair pixel at (121, 61).
        {120, 60, 255, 255, 255},
        {121, 60, 255, 255, 255},
        {120, 61, 255, 255, 255},
        {121, 61, 0, 0, 0},
        {122, 60, 0, 0, 0},
        {120, 62, 0, 0, 0},
        {179, 89, 255, 255, 255},
        {178, 88, 0, 0, 0},
        {178, 70, 255, 255, 255},
        // Battery bar: grey 127..149, red 150..172, rows 78..82.
        {127, 78, 128, 128, 128},
        {149, 82, 128, 128, 128},
        {150, 78, 255, 0, 0},
        {172, 82, 255, 0, 0},
        {173, 80, 0, 128, 0},
        {126, 80, 0, 128, 0},
        {150, 83, 0, 128, 0},
        {150, 77, 0, 128, 0},
    };
    for (const Probe& p : probes) {
        EXPECT_TRUE(SameRgb(img.pixel(p.x, p.y), p.r, p.g, p.b))
            << p.x << "," << p.y << " is " << std::hex << img.pixel(p.x, p.y);
    }
}

TEST_F(MapViewTest, StatusColoursAndCaptionColours) {
    const QImage img = Render();
    struct Case {
        int left, r, g, b;
        bool whiteText;
    } cases[] = {
        {220, 255, 255, 0, false},   {320, 128, 0, 0, false},     {420, 128, 128, 128, true},
        {520, 255, 255, 255, false}, {620, 192, 192, 192, false},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(SameRgb(img.pixel(c.left + 3, 63), c.r, c.g, c.b)) << c.left;
        // The caption is drawn in the middle of the box, in black or in white.
        int dark = 0, light = 0;
        for (int y = 62; y < 88; ++y) {
            for (int x = c.left + 2; x < c.left + 58; ++x) {
                const QRgb px = img.pixel(x, y);
                dark += qRed(px) < 100 && qGreen(px) < 100 && qBlue(px) < 100;
                light += qRed(px) > 215 && qGreen(px) > 215 && qBlue(px) > 215;
            }
        }
        if (c.whiteText) {
            EXPECT_GT(light, 10) << c.left;
            EXPECT_EQ(dark, 0) << c.left;
        } else {
            EXPECT_GT(dark, 3) << c.left;
        }
    }
}

TEST_F(MapViewTest, ClickSelectsWithHandlesAndAnEdgeClickClears) {
    Click(QPoint(125, 65));
    EXPECT_EQ(view->SelectedIndex(), 0);
    QImage img = Render();
    SaveScreen(img, "map_page_selected");
    const int centres[8][2] = {{122, 62}, {178, 62}, {178, 88}, {122, 88},
                               {122, 75}, {178, 75}, {150, 62}, {150, 88}};
    for (const auto& c : centres) {
        const int x = c[0], y = c[1];
        EXPECT_TRUE(SameRgb(img.pixel(x - 5, y - 5), 0, 0, 0)) << x << "," << y;
        EXPECT_TRUE(SameRgb(img.pixel(x + 4, y + 4), 0, 0, 0)) << x << "," << y;
        EXPECT_TRUE(SameRgb(img.pixel(x - 4, y - 4), 0, 255, 0)) << x << "," << y;
        EXPECT_TRUE(SameRgb(img.pixel(x + 3, y + 3), 0, 255, 0)) << x << "," << y;
        EXPECT_TRUE(SameRgb(img.pixel(x, y), 0, 255, 0)) << x << "," << y;
    }
    Click(QPoint(120, 70)); // the left edge belongs to no box
    EXPECT_EQ(view->SelectedIndex(), -1);
    img = Render();
    EXPECT_TRUE(SameRgb(img.pixel(118, 58), 255, 255, 255));
    EXPECT_FALSE(SameRgb(img.pixel(122, 62), 0, 255, 0));
}

TEST_F(MapViewTest, ScrolledClickAndScrollableSize) {
    EXPECT_EQ(view->ScrollSize(), QSize(840, 640));
    view->resize(300, 200);
    QCoreApplication::processEvents();
    const QSize port = view->viewport()->size();
    EXPECT_EQ(view->horizontalScrollBar()->maximum(), 840 - port.width());
    EXPECT_EQ(view->verticalScrollBar()->maximum(), 640 - port.height());

    // The wheel scrolls both ways.
    QWheelEvent down(QPointF(50, 50), QPointF(view->viewport()->mapToGlobal(QPoint(50, 50))),
                     QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                     false);
    QCoreApplication::sendEvent(view->viewport(), &down);
    EXPECT_GT(view->ScrollOffset().y(), 0);
    QWheelEvent right(QPointF(50, 50), QPointF(view->viewport()->mapToGlobal(QPoint(50, 50))),
                      QPoint(), QPoint(-120, 0), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                      false);
    QCoreApplication::sendEvent(view->viewport(), &right);
    EXPECT_GT(view->ScrollOffset().x(), 0);

    view->SetScrollOffset(QPoint(200, 100));
    EXPECT_EQ(view->ScrollOffset(), QPoint(200, 100));
    Click(QPoint(10, 10)); // map (190, 90): below and left of every box
    EXPECT_EQ(view->SelectedIndex(), -1);
    view->SetScrollOffset(QPoint(200, 20));
    Click(QPoint(30, 60)); // map (210, 60): inside locker 1
    EXPECT_EQ(view->SelectedIndex(), 1);
    // The drawing moves with the scroll position: locker 1's left edge at page (220, 68), clear of
    // its handles, and the white ring inside it.
    const QImage img = Render();
    SaveScreen(img, "map_scrolled");
    EXPECT_EQ(view->ScrollOffset(), QPoint(200, 20));
    EXPECT_TRUE(SameRgb(img.pixel(20, 48), 0, 0, 0));
    EXPECT_TRUE(SameRgb(img.pixel(21, 48), 255, 255, 255));
}

// The largest map the file can give, and boxes at the extreme values of a damaged file: the
// page paints at both of its ends, its scrollable size is the bounded one.
TEST(MapViewBounds, TheLargestMapAndExtremeBoxesPaintAtBothEnds) {
    TestApp();
    LockerFixture f;
    ASSERT_TRUE(f.Make([](lockerdb::LockerDbMaker& m) {
        return m.AddSheet({1, "Зал", 1}) && m.AddBox(MakeBoxRow(17, 1, 100, 40, 60, 30, 2)) &&
               m.AddBox(MakeBoxRow(18, 1, 0, 0, 0, 0, 1, 0x01)) &&
               m.Exec("UPDATE CommonData SET MapWidth = 2000000000, MapHeight = 2147483647;") &&
               m.Exec("UPDATE Boxes SET BoxLeft = 2147483647, BoxTop = -2147483648, "
                      "BoxWidth = 2147483647, BoxHeight = 2147483647 WHERE N = 18;");
    })) << f.error;
    SheetInfo sheet;
    sheet.id = 1;
    CBitmapView view(*f.db, sheet, 20, 20);
    view.resize(900, 700);
    view.show();
    view.SetupMapPage();
    const QImage start = view.viewport()->grab().toImage();
    EXPECT_EQ(start.pixelColor(19, 19), QColor(0, 0, 0));
    EXPECT_EQ(start.pixelColor(123, 63), QColor(128, 0, 0));
    view.horizontalScrollBar()->setValue(view.horizontalScrollBar()->maximum());
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
    EXPECT_EQ(view.horizontalScrollBar()->maximum() + view.viewport()->width(),
              kMaxMapCoordinate + 40);
    const int paints = view.PaintCount();
    const QImage end = view.viewport()->grab().toImage();
    EXPECT_GT(view.PaintCount(), paints);
    // The frame's far corner, 20 pixels in from the page's end.
    EXPECT_EQ(end.pixelColor(end.width() - 20, end.height() - 20), QColor(0, 0, 0));
}

} // namespace
