// The window following the locker file while another process (the sqlite3 command, as the
// management program would) changes it: pages come, go, are renamed and move, a box's state
// shows, the page on show stays with its scroll position, the find field finds a new caption,
// and the file gone is said in the left panel until it is back.
#include "app/desk/desk_tools.h"
#include "app/desk/locker_find.h"
#include "app/left_panel.h"
#include "app/main_window.h"
#include "app_fixture.h"
#include "cards/ui/card_dialog_host.h"
#include "link/port.h"
#include "link/ui/scanning_dlg.h"
#include "map/ui/bitmap_view.h"
#include "map/ui/logo_view.h"
#include "map/ui/sheet_page.h"
#include "map/ui/sheet_pages.h"
#include "res/ui/dialog_builder.h"
#include "tests/support/sim_process.h"
#include "ui_driver.h"

#include <QAccessible>
#include <QImage>
#include <QPaintEvent>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace {

class LiveFileTest : public AppTest {
protected:
    void Change(const std::string& sql) {
        const std::string command = "sqlite3 '" + m_lockerPath + "' \"" + sql + "\"";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    // The tabs' titles as the tab bar shows them (and tells a screen reader).
    static QStringList Titles(CMainWindow& w) {
        QStringList titles;
        QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(w.Tabs()->tabBar());
        for (int i = 0; bar && i < w.Tabs()->count(); ++i)
            titles << bar->child(i)->text(QAccessible::Name);
        return titles;
    }
    static CBitmapView* ViewOf(QWidget* page) { return qobject_cast<CSheetPage*>(page)->View(); }
    static int StatusOf(CMainWindow& w, int locker) {
        Box box;
        return w.Database().FindLocker(locker, box) == 1 ? box.Status : -1;
    }
};

TEST_F(LiveFileTest, TheMapFollowsTheManagementProgramsChanges) {
    MakeDatabase({0, 0, 2});
    CPort port;
    CMainWindow w(port);
    RunScenario([&] {
        OnUi([&] {
            ASSERT_TRUE(w.Create());
            w.resize(1024, 600);
            w.show();
        });
        ASSERT_TRUE(WaitOnUi([] {
            return qobject_cast<CScanningDlg*>(QApplication::activeModalWidget()) != nullptr;
        }));
        QWidget* second = nullptr;
        QPoint scrolled;
        OnUi([&] {
            w.Tabs()->setCurrentIndex(1);
            second = w.Tabs()->currentWidget();
            CBitmapView* view = ShownView(w.Tabs());
            view->SetScrollOffset(QPoint(0, 40));
            scrolled = view->ScrollOffset();
        });
        EXPECT_NE(scrolled, QPoint(0, 0));

        // A new sheet first in order, the first one renamed, a box of the second one taken.
        Change("INSERT INTO Sheets VALUES (3, 'Бассейн', 0);"
               "UPDATE Sheets SET name = 'Сауна & бассейн' WHERE id = 1;"
               "UPDATE Boxes SET Status = 2 WHERE N = 11;"
               "INSERT INTO Boxes (N, col1, Caption, BoxLeft, BoxTop, BoxWidth, BoxHeight, "
               "Flags, Status, SheetN) VALUES (77, 0, 'Б-77', 40, 200, 60, 60, 0, 1, 3);");
        EXPECT_TRUE(WaitOnUi([&] {
            return Titles(w) == QStringList{QStringLiteral("Бассейн"),
                                            QStringLiteral("Сауна & бассейн"),
                                            QStringLiteral("Женская раздевалка")} &&
                   StatusOf(w, 11) == 2;
        }));
        OnUi([&] {
            // The page on show is the same page, scrolled as it was.
            EXPECT_EQ(w.Tabs()->currentWidget(), second);
            EXPECT_EQ(ViewOf(second)->ScrollOffset(), scrolled);
            // The find field knows the new locker's caption and shows its page.
            EXPECT_TRUE(w.Desk()->FindField()->Find(QStringLiteral("Б-77")));
            EXPECT_EQ(w.Tabs()->currentIndex(), 0);
            w.Tabs()->setCurrentWidget(second);
        });

        // A sheet removed, and the remaining two swapped in order.
        Change("DELETE FROM Sheets WHERE id = 3; UPDATE Sheets SET SheetOrder = 9 WHERE id = 1;");
        EXPECT_TRUE(WaitOnUi([&] {
            return Titles(w) == QStringList{QStringLiteral("Женская раздевалка"),
                                            QStringLiteral("Сауна & бассейн")};
        }));
        OnUi([&] { EXPECT_EQ(w.Tabs()->currentWidget(), second); });

        // A larger map and a logo put in: the pages and the left column follow.
        const std::string logo = TempPath("logo.png");
        ASSERT_TRUE(OnUi([&] {
            QImage picture(200, 100, QImage::Format_RGB32);
            picture.fill(Qt::darkCyan);
            return picture.save(QString::fromStdString(logo), "PNG");
        }));
        Change("UPDATE CommonData SET MapWidth = 1500, MapHeight = 900;"
               "INSERT INTO Logo VALUES (readfile('" +
               logo + "'));");
        EXPECT_TRUE(WaitOnUi([&] {
            return ViewOf(second)->ScrollSize() == QSize(1540, 940) && w.LogoView()->HasPicture() &&
                   w.LogoView()->height() == 100;
        }));
        OnUi([&] { EXPECT_EQ(ViewOf(second)->ScrollOffset(), scrolled); });

        // The file taken away: said in the left panel, the map stays; back: the line goes.
        const std::string kept = m_lockerPath + ".kept";
        std::filesystem::rename(m_lockerPath, kept);
        const QString note = QString::fromLatin1(CMainWindow::kFileTroubleNote);
        EXPECT_TRUE(WaitOnUi([&] { return w.LeftPanel()->Note(note).contains("не найден"); }));
        OnUi([&] {
            EXPECT_EQ(w.Tabs()->count(), 2);
            EXPECT_EQ(StatusOf(w, 11), 2);
        });
        std::filesystem::rename(kept, m_lockerPath);
        EXPECT_TRUE(WaitOnUi([&] { return w.LeftPanel()->Note(note).isEmpty(); }));

        // Another file made at the path (a backup put back): said, and shown.
        const QString replaced = QString::fromLatin1(CMainWindow::kFileReplacedNote);
        EXPECT_TRUE(OnUi([&] { return w.LeftPanel()->Note(replaced).isEmpty(); }));
        MakeDatabase({0, 0, 3});
        EXPECT_TRUE(WaitOnUi([&] {
            return w.Tabs()->count() == 3 && w.Tabs()->tabText(2) == QStringLiteral("Зал") &&
                   w.LeftPanel()->Note(replaced).contains("заменён") &&
                   w.LeftPanel()->Note(note).isEmpty() && !w.LogoView()->HasPicture();
        }));
        // Read well again at the next change: the line about the replacement goes.
        Change("UPDATE CommonData SET MapWidth = 1200;");
        EXPECT_TRUE(WaitOnUi([&] { return w.LeftPanel()->Note(replaced).isEmpty(); }));
        // A file that is no database moved over it, then the real one put back: both lines
        // are said, and both go once the real file reads.
        std::filesystem::rename(m_lockerPath, kept);
        std::ofstream(m_lockerPath) << std::string(4096, 'x');
        EXPECT_TRUE(WaitOnUi([&] {
            return w.LeftPanel()->Note(note).contains("не является базой данных") &&
                   w.LeftPanel()->Note(replaced).contains("заменён");
        }));
        std::filesystem::rename(kept, m_lockerPath);
        EXPECT_TRUE(WaitOnUi([&] {
            return w.LeftPanel()->Note(note).isEmpty() && w.LeftPanel()->Note(replaced).isEmpty();
        }));

        // A write that waits says why in the panel, until a row is saved.
        const QString waits = QString::fromLatin1(CMainWindow::kWritesWaitNote);
        WriteOutcome outcome;
        outcome.request = 1;
        outcome.locker = 1;
        outcome.state = WriteState::Waiting;
        outcome.reason = u"на диске с файлом базы нет места";
        w.CardDialogs()->OnWriteOutcome(outcome);
        EXPECT_TRUE(WaitOnUi([&] {
            return w.LeftPanel()->Note(waits).contains("ждут: на диске с файлом базы нет места");
        }));
        outcome.state = WriteState::Saved;
        outcome.reason.clear();
        w.CardDialogs()->OnWriteOutcome(outcome);
        EXPECT_TRUE(WaitOnUi([&] { return w.LeftPanel()->Note(waits).isEmpty(); }));

        OnUi([] {
            auto* dlg = qobject_cast<CScanningDlg*>(QApplication::activeModalWidget());
            ASSERT_NE(dlg, nullptr);
            QTest::mouseClick(DialogItem<QPushButton>(dlg, 2), Qt::LeftButton); // "Выход"
        });
        EXPECT_TRUE(WaitOnUi([&] { return !w.isVisible(); }));
    });
}

// Records the rectangles the view's viewport paints.
class PaintLog : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::Paint)
            rects.push_back(static_cast<QPaintEvent*>(e)->rect());
        return QObject::eventFilter(watched, e);
    }
    std::vector<QRect> rects;
};

// A card's saved write repaints its locker's box alone, not the page.
TEST_F(LiveFileTest, ASavedWriteRepaintsItsLockerOnly) {
    MakeDatabase();
    SimProcess sim;
    ASSERT_TRUE(StartAdapter(sim, "tty-saved"));
    CPort port;
    CMainWindow w(port);
    PaintLog log;
    RunScenario([&] {
        OnUi([&] {
            ASSERT_TRUE(w.Create());
            w.show();
        });
        ASSERT_TRUE(WaitOnUi([&] {
            return StatusOf(w, 2) == 1 && port.LastCard().type == 0 && w.CardDialogs() &&
                   QApplication::activeModalWidget() == nullptr;
        }));
        QRect box, whole;
        OnUi([&] {
            CBitmapView* view = ShownView(w.Tabs());
            box = view->BoxRect(1);
            whole = view->viewport()->rect();
            view->viewport()->installEventFilter(&log);
        });
        ASSERT_EQ(sim.Command("client 2 1 0 3"), "ok");
        EXPECT_TRUE(WaitOnUi([&] { return StatusOf(w, 2) == 2 && !log.rects.empty(); }));
        OnUi([&] {
            for (const QRect& r : log.rects) {
                EXPECT_NE(r, whole);
                EXPECT_TRUE(r.intersects(box));
                EXPECT_LT(r.width() * r.height(), 4 * box.width() * box.height());
            }
        });
        ASSERT_EQ(sim.Command("none"), "ok");
        EXPECT_TRUE(WaitOnUi([&] { return w.CardDialogs()->OpenDialog() == nullptr; }));
        OnUi([&] { w.close(); });
    });
}

// The office deletes a locker before the selected one on its sheet: the selection's handles,
// the found locker's frame and the reader's "selected" stay on their lockers; the selected
// locker itself deleted, the handles go.
TEST_F(LiveFileTest, SelectionAndFindFrameStayOnTheirLockersWhenOneBeforeIsDeleted) {
    MakeDatabase({0, 0, 1});
    CPort port;
    CMainWindow w(port);
    const QColor handle(0, 255, 0), frame(0, 90, 255);
    // The index of locker `n` on the page, -1 when the page has none.
    auto indexOf = [](CBitmapView* view, int n) {
        Box box;
        for (int i = 0; view->Database().BoxAt(view->Sheet().id, i, box); ++i)
            if (box.N == n)
                return i;
        return -1;
    };
    auto pixel = [](CBitmapView* view, QPoint at) {
        return view->viewport()->grab().toImage().pixelColor(at);
    };
    RunScenario([&] {
        OnUi([&] {
            ASSERT_TRUE(w.Create());
            w.resize(1024, 600);
            w.show();
        });
        ASSERT_TRUE(WaitOnUi([] {
            return qobject_cast<CScanningDlg*>(QApplication::activeModalWidget()) != nullptr;
        }));
        OnUi([&] {
            QTest::mouseClick(DialogItem<QPushButton>(QApplication::activeModalWidget(), 1049),
                              Qt::LeftButton);
        });
        ASSERT_TRUE(WaitOnUi([] { return QApplication::activeModalWidget() == nullptr; }));
        CBitmapView* view = nullptr;
        OnUi([&] {
            view = ShownView(w.Tabs());
            ASSERT_NE(view, nullptr);
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->BoxRect(3).center());
            view->ShowBox(4, 600000); // the frame stays until the test ends
            EXPECT_EQ(view->SelectedIndex(), 3);
        });
        ASSERT_NE(view, nullptr);

        Change("DELETE FROM Boxes WHERE N = 2;");
        ASSERT_TRUE(WaitOnUi([&] { return indexOf(view, 2) < 0; }));
        OnUi([&] {
            EXPECT_EQ(view->SelectedIndex(), indexOf(view, 4));
            EXPECT_EQ(view->MarkedIndex(), indexOf(view, 5));
            const QRect selected = view->BoxRect(indexOf(view, 4));
            EXPECT_EQ(pixel(view, selected.topLeft() + QPoint(2, 2)), handle);
            const QRect marked = view->BoxRect(indexOf(view, 5));
            EXPECT_EQ(pixel(view, QPoint(marked.center().x(), marked.top() - 4)), frame);
            EXPECT_NE(pixel(view, view->BoxRect(indexOf(view, 6)).topLeft() + QPoint(2, 2)),
                      handle);
            QAccessibleInterface* page = QAccessible::queryAccessibleInterface(view);
            ASSERT_NE(page, nullptr);
            for (int i = 0; i < page->childCount(); ++i)
                EXPECT_EQ(page->child(i)->state().selected, i == indexOf(view, 4)) << i;
        });

        Change("DELETE FROM Boxes WHERE N = 4;");
        ASSERT_TRUE(WaitOnUi([&] { return indexOf(view, 4) < 0; }));
        OnUi([&] {
            EXPECT_EQ(view->SelectedIndex(), -1);
            EXPECT_EQ(view->MarkedIndex(), indexOf(view, 5));
            const QImage shot = view->viewport()->grab().toImage();
            int green = 0;
            for (int y = 0; y < shot.height(); ++y)
                for (int x = 0; x < shot.width(); ++x)
                    green += shot.pixelColor(x, y) == handle;
            EXPECT_EQ(green, 0) << "no handles left on the page";
            w.close();
        });
    });
}

} // namespace
