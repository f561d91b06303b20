// The desk's tools on real files and real widgets: the journal the program keeps while the
// simulated adapter works, the reports window's lists, filters and exports, the find field,
// the legend against the map, the tooltips and the screen reader's names.
#include "app/desk/desk_journal.h"
#include "app/desk/desk_tools.h"
#include "app/desk/journal_export.h"
#include "app/desk/journal_model.h"
#include "app/desk/locker_find.h"
#include "app/desk/map_legend.h"
#include "app/desk/report_table.h"
#include "app/desk/reports_window.h"
#include "app/left_panel.h"
#include "app/main_window.h"
#include "app/startup/settings.h"
#include "app/window_place.h"
#include "app_fixture.h"
#include "cards/ui/card_dialog_host.h"
#include "common/text.h"
#include "db/locker_load.h"
#include "db/locker_writer.h"
#include "journal/journal_db.h"
#include "journal/journal_reader.h"
#include "journal/journal_writer.h"
#include "link/port.h"
#include "link/ui/scanning_dlg.h"
#include "map/map_geometry.h"
#include "map/ui/bitmap_view.h"
#include "map/ui/sheet_pages.h"
#include "res/ui/dialog_builder.h"
#include "tests/map/locker_fixture.h"
#include "tests/support/lock_holder.h"
#include "tests/support/outcome_log.h"
#include "tests/support/sim_process.h"
#include "ui_driver.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QTreeWidget>
#include <fstream>
#include <sqlite3.h>

namespace {

QString Q(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Three sheets as a desk has them: lockers in every state, some with a low battery.
bool FillLockers(lockerdb::LockerDbMaker& m) {
    // Sheet 1 gets six lockers and sheet 2 five, and the tests count on both the numbers and the
    // order. A locker's index in its page is its place among its sheet's rows here: locker 3 is
    // index 2 of the first page, 1207 index 3 of the second and 1300 index 4.
    bool ok =
        m.AddSheet({1, std::string("Мужская"), 1}) && m.AddSheet({2, std::string("Женская"), 2});
    // Status 1 is free, 2 occupied, 0 unknown, 16 blocked and 32 service, as the legend test names
    // them. Lockers 2, 3 and 22 are therefore the occupied ones, and 3 and 6 are the two whose
    // flags put them in the battery list. "Сауна" and "A-07" are the captions that differ from the
    // locker's number.
    const struct {
        int n, sheet, left, status, flags;
        const char* caption;
    } boxes[] = {
        {1, 1, 20, 1, 0, "1"},        {2, 1, 120, 2, 0, "2"},       {3, 1, 220, 2, 0x02, "3"},
        {4, 1, 320, 0, 0, "4"},       {5, 1, 420, 16, 0, "5"},      {6, 1, 520, 32, 0x31, "6"},
        {21, 2, 20, 1, 0, "21"},      {22, 2, 120, 2, 0, "22"},     {23, 2, 220, 1, 0, "Сауна"},
        {1207, 2, 700, 1, 0, "1207"}, {1300, 2, 320, 1, 0, "A-07"},
    };
    // Once a row fails, ok stays false and the && skips the remaining AddBox calls, so the fixture
    // reports the failure instead of building half a map. Lockers 1207 and 1300 get 500 where the
    // others get 40, which sets them apart from the top row of their sheet.
    for (const auto& b : boxes)
        ok = ok && m.AddBox(MakeBoxRow(b.n, b.sheet, b.left, b.sheet == 2 && b.n >= 1207 ? 500 : 40,
                                       80, 60, b.status, b.flags, b.caption));
    return ok;
}

// Splits a CSV file at CRLF and drops the byte order mark from the first line; a caller that wants
// to check the mark gets the first three bytes through bom. The file is opened as binary because a
// text stream may turn CRLF into a bare newline on some systems.
std::vector<std::string> ReadLines(const QString& path, std::string* bom = nullptr) {
    std::ifstream in(path.toStdString(), std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bom)
        *bom = all.substr(0, 3);
    if (all.compare(0, 3, "\xEF\xBB\xBF") == 0)
        all.erase(0, 3);
    std::vector<std::string> lines;
    size_t at = 0, end;
    // A bare "\n" does not end a line, so a quoted field with a line break inside stays in one
    // piece. Text after the last CRLF is not returned: "a\r\nb\r\n" gives a and b, while "a\r\nb"
    // gives a alone, so the tests that count lines also prove that the last row is ended.
    while ((end = all.find("\r\n", at)) != std::string::npos) {
        lines.push_back(all.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

// Counts the page objects in the raw bytes. The character after "/Page" has to be a delimiter, or
// the "/Type /Pages" node of the page tree would be counted as a page too. It works while the page
// dictionaries are written uncompressed. A file that cannot be opened gives -1, which matches no
// page count.
int PdfPages(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray pdf = file.readAll();
    return static_cast<int>(pdf.count("/Type /Page\n") + pdf.count("/Type /Page\r") +
                            pdf.count("/Type /Page ") + pdf.count("/Type /Page/") +
                            pdf.count("/Type /Page>"));
}

// The widgets of the main window that the desk's tools live in, on real lockers.
class DeskToolsTest : public testing::Test {
protected:
    // Builds the widgets but not the tools, so that a test can first fill the journal with
    // Journal() and then call MakeTools(), whose first reading finds those rows. The tabs are
    // added in the order ListSheets gives, which makes tab 0 sheet 1 and tab 1 sheet 2.
    void SetUp() override {
        ASSERT_TRUE(f.Make(&FillLockers, 800, 600)) << f.error;
        journalPath = Utf8ToUtf16(f.Dir() + "/keyvane/journal.db");
        window.resize(1100, 700);
        tabs = new QTabWidget(&window);
        tabs->setGeometry(250, 0, 850, 700);
        left = new CLeftPanelDlg(&window);
        left->setGeometry(0, 0, 240, 700);
        std::vector<SheetInfo> sheets;
        f.db->ListSheets(sheets);
        for (const SheetInfo& s : sheets)
            AddSheetPage(tabs, *f.db, s, 20, 20);
    }
    // The tools work on the window's tabs and left panel and on the fixture's database, so they go
    // first, while all of these still exist.
    void TearDown() override { tools.reset(); }

    // Call it after Journal() when the test needs rows from the start. The window is shown and its
    // events are run before the flush, so what the tools post on opening has been handled by the
    // writer when the test begins.
    void MakeTools() {
        tools = std::make_unique<CDeskTools>(&window, *f.db, tabs, left, nullptr, journalPath);
        // A QObject with a parent is deleted by that parent. Clearing it leaves the unique_ptr as
        // the one owner, and the tools' lifetime does not hang on the window's.
        tools->setParent(nullptr);
        window.show();
        QCoreApplication::processEvents();
        ASSERT_TRUE(tools->Journal()->Writer().Flush(5000));
    }
    // Events in the journal, written by a writer of the test's own.
    void Journal(const std::vector<JournalEvent>& events) {
        // The writer lives for this call only. Flush waits until the posted events are written, so
        // a reader opened afterwards finds them; the order of the vector is the order of the rows,
        // and the journal shows the last one first.
        CJournalWriter writer;
        writer.Start({journalPath});
        for (const JournalEvent& e : events)
            writer.Post(e);
        ASSERT_TRUE(writer.Flush(10000));
    }
    // A client's card laid on the reader, for an occupied locker with a limit of 3. The tests pass
    // battery 2 for a card that reports a low charge and leave it at 0 for one that does not.
    // Times are texts of the form 2026-12-18 10:15:00.
    static JournalEvent Check(int locker, const char16_t* time, int battery = 0) {
        JournalEvent e;
        e.kind = JournalKind::CardOn;
        e.time = time;
        e.cardType = 4;
        e.card = u"Карта клиента с паролем 01 02 03 04 05 06 07 08";
        e.locker = locker;
        e.occupied = 1;
        e.limit = 3;
        e.battery = battery;
        return e;
    }
    CBitmapView* Page(int i) { return PageView(tabs, i); }

    // Members are destroyed from the last to the first, so the window goes before the fixture that
    // holds the database its pages were built on. The tab widget and the left panel are children
    // of the window and are deleted by it, which is why they are plain pointers.
    LockerFixture f;
    std::u16string journalPath;
    QWidget window;
    QTabWidget* tabs = nullptr;
    CLeftPanelDlg* left = nullptr;
    std::unique_ptr<CDeskTools> tools;
};

// The result is sorted as text, not as numbers, and does not depend on the order of the rows on
// screen. Lockers 2, 3 and 22 therefore come out as "2", "22", "3", and the expected lists in the
// tests are written that way.
QStringList Column(QTreeWidget* list, int column) {
    QStringList out;
    for (int r = 0; r < list->topLevelItemCount(); ++r)
        out << list->topLevelItem(r)->text(column);
    out.sort();
    return out;
}

// Every column but the stretched last one shows its texts whole.
bool ColumnsFitTheirTexts(QTreeWidget* list) {
    // Compares the drawn width of each text with the width of its column in the list's own font.
    // Only top-level items are looked at, and the headings are not measured.
    const QFontMetrics metrics(list->font());
    for (int c = 0; c + 1 < list->columnCount(); ++c)
        for (int r = 0; r < list->topLevelItemCount(); ++r)
            if (metrics.horizontalAdvance(list->topLevelItem(r)->text(c)) > list->columnWidth(c))
                return false;
    return true;
}

TEST_F(DeskToolsTest, OccupiedAndBatteryListsFollowTheLockersAndTheJournal) {
    // Two checks for locker 2 show that the newer one is listed. Locker 3 reported a low battery
    // on the 16th and a good one on the 18th, so its battery row has to keep the 16th while its
    // occupied row would show the 18th.
    Journal({Check(2, u"2026-12-17 09:00:00"), Check(2, u"2026-12-18 10:15:00"),
             Check(3, u"2026-12-16 08:00:00", 2), Check(3, u"2026-12-18 08:00:00")});
    MakeTools();
    CReportsWindow* reports = tools->Reports();
    QTest::keyClick(&window, Qt::Key_F2);
    ASSERT_TRUE(reports->isVisible()) << "F2 opens the reports";
    // The same pointer is visible again two lines on, so closing the reports window only hides it.
    // The button then has to bring back a window that already exists.
    reports->close();
    QTest::mouseClick(tools->Legend()->ReportsButton(), Qt::LeftButton);
    ASSERT_TRUE(reports->isVisible()) << "and so does the left panel's button";
    EXPECT_FALSE(reports->isModal());
    // The journal is read off the window's thread; the lists follow a moment later.
    ASSERT_TRUE(QTest::qWaitFor([&] { return reports->ListsReady(); }));

    // Who is in the list comes from the status in the locker file; the time and the card beside it
    // come from the journal. Locker 22 is listed although it has no journal row yet.
    EXPECT_EQ(Column(reports->OccupiedList(), 2), (QStringList{"2", "22", "3"}));
    QTreeWidgetItem* two = reports->OccupiedList()->findItems(Q("2"), Qt::MatchExactly, 1)[0];
    EXPECT_EQ(two->text(0), Q("Мужская"));
    EXPECT_EQ(two->text(3), Q("2026-12-18 10:15:00")) << "the newest check at this desk";
    EXPECT_TRUE(two->text(4).startsWith(Q("Карта клиента с паролем")));
    EXPECT_EQ(reports->CountLabel()->text(), Q("Занято шкафчиков: 3"));
    EXPECT_EQ(Column(reports->BatteryList(), 2), (QStringList{"3", "6"}));
    QTreeWidgetItem* three = reports->BatteryList()->findItems(Q("3"), Qt::MatchExactly, 1)[0];
    EXPECT_EQ(three->text(3), Q("2026-12-16 08:00:00")) << "the last card that reported it low";
    SaveScreen(reports, "reports_occupied");
    reports->Tabs()->setCurrentIndex(CReportsWindow::Batteries);
    EXPECT_EQ(reports->CountLabel()->text(), Q("Шкафчиков с низким зарядом: 2"));
    SaveScreen(reports, "reports_batteries");

    // Cards written now, through the station's writer into the file and then the model, as
    // the check-card host does: locker 21 becomes occupied with a low battery, locker 2 free.
    OutcomeLog log;
    // The log is declared before the writer, so the listener is still there when the writer is
    // destroyed at the end of the test.
    CLockerWriter writer;
    writer.AddListener(&log);
    std::u16string error;
    ASSERT_TRUE(writer.Open(Utf8ToUtf16(f.lockerPath).c_str(), error));
    // The order is the point: the write must be saved in the file before it is applied to the
    // model, and the model must be changed before the tools are told, since they refresh from it.
    // Waiting for the request's own number keeps an earlier write from being taken for this one.
    auto write = [&](LockerWrite w) {
        const uint64_t request = writer.Submit(w);
        ASSERT_TRUE(log.WaitFor(request, WriteState::Saved));
        ASSERT_TRUE(f.db->ApplySavedWrite(w));
        tools->LockerChanged();
    };
    // Occupied goes from 2, 3, 22 to four lockers with 21, and the battery list from 3, 6 to
    // three. The count label still speaks of batteries because that tab was left open.
    write({21, 2, 3});
    ASSERT_TRUE(QTest::qWaitFor([&] { return reports->OccupiedList()->topLevelItemCount() == 4; }));
    EXPECT_EQ(Column(reports->BatteryList(), 2), (QStringList{"21", "3", "6"}));
    EXPECT_EQ(reports->CountLabel()->text(), Q("Шкафчиков с низким зарядом: 3"));
    // Status 1 frees locker 2, so the occupied list drops back from four rows to three: 21, 22 and
    // 3.
    write({2, 1, 0});
    ASSERT_TRUE(QTest::qWaitFor([&] { return reports->OccupiedList()->topLevelItemCount() == 3; }));
    EXPECT_EQ(Column(reports->OccupiedList(), 2), (QStringList{"21", "22", "3"}));

    // A card laid since: the refresh reads the new rows, and the locker's check follows,
    // while the rows of the others stay the same items.
    QTreeWidgetItem* before = reports->OccupiedList()->findItems(Q("3"), Qt::MatchExactly, 1)[0];
    Journal({Check(22, u"2026-12-18 23:00:00"), Check(21, u"2026-12-18 23:01:00", 2)});
    tools->LockerChanged();
    // Gives an empty text while the locker is not in the list, so the waits below simply go on
    // until the row appears with the expected time instead of indexing into an empty result.
    auto timeOf = [&](QTreeWidget* list, const char* caption, int column) {
        const QList<QTreeWidgetItem*> items = list->findItems(Q(caption), Qt::MatchExactly, 1);
        return items.isEmpty() ? QString() : items[0]->text(column);
    };
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return timeOf(reports->OccupiedList(), "22", 3) == Q("2026-12-18 23:00:00"); }));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return timeOf(reports->BatteryList(), "21", 3) == Q("2026-12-18 23:01:00"); }));
    // Comparing the item's address shows that the refresh changed the list in place. A list
    // cleared and filled again would hold a new item for locker 3 with the same texts.
    EXPECT_EQ(reports->OccupiedList()->findItems(Q("3"), Qt::MatchExactly, 1)[0], before);
    EXPECT_EQ(timeOf(reports->OccupiedList(), "21", 3), Q("2026-12-18 23:01:00"));
    // The times and cards that came with the refresh are shown whole, not cut.
    EXPECT_TRUE(ColumnsFitTheirTexts(reports->OccupiedList()));
    EXPECT_TRUE(ColumnsFitTheirTexts(reports->BatteryList()));
}

// The journal names a locker by the caption the file gives it now: the map read again after
// the management program renamed a locker renames it in the open window.
TEST_F(DeskToolsTest, JournalCaptionsFollowTheMapReadAgain) {
    Journal({Check(23, u"2026-12-18 09:00:00")});
    MakeTools();
    CReportsWindow* reports = tools->Reports();
    reports->ShowAndRaise();
    const QAbstractItemModel* model = reports->JournalView()->model();
    // The journal may still be loading when this is first asked, so an empty model gives an empty
    // text rather than an invalid index.
    auto lockerText = [&] {
        return model->rowCount() > 0 ? model->index(0, CJournalModel::Locker).data().toString()
                                     : QString();
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return lockerText() == Q("23 (Сауна)"); }))
        << lockerText().toStdString();
    // Plays the part of the management program: the caption is changed straight in the file, past
    // the model, and the picture is then loaded through the same connection.
    sqlite3* file = nullptr;
    ASSERT_EQ(sqlite3_open(f.lockerPath.c_str(), &file), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(file, "UPDATE Boxes SET Caption = 'Баня' WHERE N = 23;", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    LockerPicture picture;
    std::u16string error;
    EXPECT_TRUE(LoadLockerPicture(file, picture, error));
    sqlite3_close(file);
    // Any() has to report a difference, or the test would go on with the old caption. The new
    // picture must be in the model before MapChanged, because the journal takes its captions from
    // there.
    ASSERT_TRUE(f.db->ReplacePicture(std::move(picture)).Any());
    tools->MapChanged({});
    EXPECT_TRUE(QTest::qWaitFor([&] { return lockerText() == Q("23 (Баня)"); }))
        << lockerText().toStdString();
}

TEST_F(DeskToolsTest, JournalTabFiltersAndExportsToCsvAndPdf) {
    // Thirty of the 300 events, where i divides by 10, are failed writes of locker 21 on the 17th.
    // The other 270 are checks: 90 on the 16th and 180 on the 18th. Locker 1207 takes the 100
    // values of i that divide by 3, less the 10 that divide by 30 and became writes, which leaves
    // 90.
    std::vector<JournalEvent> events;
    for (int i = 0; i < 300; ++i) {
        JournalEvent e =
            Check(i % 3 ? 21 : 1207, i < 100 ? u"2026-12-16 10:00:00" : u"2026-12-18 11:00:00");
        if (i % 10 == 0) {
            e = JournalEvent{};
            e.kind = JournalKind::LockerWrite;
            e.time = u"2026-12-17 12:00:00";
            e.locker = 21;
            e.outcome = JournalOutcome::Failed;
            e.detail = u"database is locked; \"busy\"";
        }
        events.push_back(e);
    }
    Journal(events);
    MakeTools();
    CReportsWindow* reports = tools->Reports();
    tools->ShowReports();
    ASSERT_TRUE(QTest::qWaitFor([&] { return reports->ListsReady(); }));
    reports->Tabs()->setCurrentIndex(CReportsWindow::Journal);
    CJournalModel* model = reports->Model();
    EXPECT_EQ(model->rowCount(), 300);
    EXPECT_EQ(reports->CountLabel()->text(), Q("Записей: 300"));
    // The newest row comes first: the last event posted, i = 299, is a check on the 18th, while
    // the first, i = 0, is a write on the 17th.
    EXPECT_EQ(model->index(0, CJournalModel::Time).data().toString(), Q("2026-12-18 11:00:00"));
    SaveScreen(reports, "reports_journal");

    // Locker, kind and days, each through its own control, then all together.
    QTest::keyClicks(reports->LockerFilter(), "1207");
    // The count is read straight after the typing with no wait, here and after the other controls,
    // so a filter has to be applied before its control's signal returns. A filter that worked in
    // the background would need waits here.
    EXPECT_EQ(model->rowCount(), 90);
    reports->KindFilter()->setCurrentIndex(
        reports->KindFilter()->findData(int(JournalKind::LockerWrite)));
    // The filters narrow each other: all the writes belong to locker 21, so 1207 together with
    // writes leaves nothing. Clearing the locker brings back the 30 writes.
    EXPECT_EQ(model->rowCount(), 0);
    reports->LockerFilter()->clear();
    EXPECT_EQ(model->rowCount(), 30);
    EXPECT_EQ(model->index(0, CJournalModel::Outcome).data().toString(), Q("ошибка"));
    reports->KindFilter()->setCurrentIndex(0);
    // The date is set first and takes effect with its checkbox. From the 17th on there are the 30
    // writes and the 180 checks of the 18th; the 90 checks of the 16th drop out.
    reports->FromDate()->setDate(QDate(2026, 12, 17));
    reports->FromOn()->setChecked(true);
    EXPECT_EQ(model->rowCount(), 30 + 180);
    reports->ToDate()->setDate(QDate(2026, 12, 17));
    // Both ends count as whole days: from the 17th to the 17th still finds the 30 writes made at
    // noon.
    reports->ToOn()->setChecked(true);
    EXPECT_EQ(model->rowCount(), 30);
    EXPECT_EQ(reports->CountLabel()->text(), Q("Записей: 30"));
    SaveScreen(reports, "reports_journal_filtered");

    const QString dir = QString::fromStdString(f.Dir());
    QString error;
    ASSERT_TRUE(reports->ExportCsv(CReportsWindow::Journal, dir + "/journal.csv", error))
        << error.toStdString();
    std::string bom;
    const std::vector<std::string> lines = ReadLines(dir + "/journal.csv", &bom);
    EXPECT_EQ(bom, "\xEF\xBB\xBF");
    // The export follows the filter in force, so the file has the heading and 30 rows and not all
    // 300.
    ASSERT_EQ(lines.size(), 31u);
    EXPECT_EQ(lines[0], "Время;Событие;Карта;Шкафчик;Занято;Лимит;Батарея;Запись;Подробности");
    // The detail holds both the separator and quotes, so the field is wrapped in quotes and each
    // inner quote is doubled. The card, occupied, limit and battery of a write that never set them
    // stay empty between their semicolons.
    EXPECT_EQ(lines[1], "2026-12-17 12:00:00;Запись шкафчика;;21;;;;ошибка;"
                        "\"database is locked; \"\"busy\"\"\"");

    {
        // Cancelled: no file, and no reason given (the operator asked for it).
        CJournalExport job(journalPath, model->Filter(), model->Captions(), dir + "/stopped.csv");
        // Cancelling before the start makes the outcome certain. Cancelled while running, so short
        // a job might already be finished and the file written.
        job.Cancel();
        job.Start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return job.Finished(); }));
        EXPECT_FALSE(job.Result(error));
        EXPECT_TRUE(job.Cancelled());
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        EXPECT_FALSE(QFile::exists(dir + "/stopped.csv"));
    }

    // With both day filters off, the PDF is laid out from all 300 rows again; filtered, it would
    // be too short to test page breaks.
    reports->ToOn()->setChecked(false);
    reports->FromOn()->setChecked(false);
    const int pages = reports->ExportPdf(CReportsWindow::Journal, dir + "/journal.pdf", error);
    EXPECT_GE(pages, 3) << "300 rows take several pages";
    // The count the export returns is checked against the page objects in the file itself, so
    // neither can be wrong alone.
    EXPECT_EQ(PdfPages(dir + "/journal.pdf"), pages);
    EXPECT_EQ(reports->ExportPdf(CReportsWindow::Occupied, dir + "/occupied.pdf", error), 1);
    EXPECT_EQ(PdfPages(dir + "/occupied.pdf"), 1);
    ASSERT_TRUE(reports->ExportCsv(CReportsWindow::Occupied, dir + "/occupied.csv", error));
    EXPECT_EQ(ReadLines(dir + "/occupied.csv").size(), 4u) << "the heading and three lockers";
    // The export does not create missing folders. It has to return false and give a reason, unlike
    // the cancelled job above, which returns false with no reason.
    EXPECT_FALSE(
        reports->ExportCsv(CReportsWindow::Occupied, dir + "/no/such/folder/x.csv", error));
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(DeskToolsTest, LockerFilterTakesANumberOrACaptionAndSaysWhenNoLockerIsThere) {
    Journal({Check(1300, u"2026-12-18 09:00:00"), Check(1300, u"2026-12-18 09:30:00"),
             Check(7, u"2026-12-10 09:00:00"), Check(21, u"2026-12-18 10:00:00")});
    MakeTools();
    CReportsWindow* reports = tools->Reports();
    tools->ShowReports();
    reports->Tabs()->setCurrentIndex(CReportsWindow::Journal);
    CJournalModel* model = reports->Model();
    // Lockers 1300, 7 and 21 have 2, 1 and 1 rows, and the empty filter shows all 4. Locker 7 is
    // on no sheet: "07" is read as the number 7 and still finds its row, with the note beside it.
    // "zz-99" is neither a number nor a caption, so it finds nothing and the note quotes it as
    // typed.
    const struct {
        const char* typed;
        int rows;
        const char* note; // nullptr: none shown
    } cases[] = {
        {"A-07", 2, nullptr},
        {" a-07 ", 2, nullptr}, // as the find field: case and blanks around do not count
        {"А-07", 2, nullptr},   // typed on a Russian layout: look-alike letters read the same
        {"1300", 2, nullptr},
        {"07", 1, "Шкафчика с номером 7 нет на карте"}, // a number no locker has: its history
        {"zz-99", 0, "Шкафчика «zz-99» нет на карте"},
        {"", 4, nullptr},
    };
    for (const auto& c : cases) {
        reports->LockerFilter()->setText(Q(c.typed));
        EXPECT_EQ(model->rowCount(), c.rows) << c.typed;
        // isVisibleTo asks whether the note would be seen if the reports window were, so the
        // answer depends on the note's own state and not on what the desktop does with the window.
        EXPECT_EQ(reports->LockerNote()->isVisibleTo(reports), c.note != nullptr) << c.typed;
        if (c.note)
            EXPECT_EQ(reports->LockerNote()->text(), Q(c.note));
    }
    reports->LockerFilter()->setText(Q("A-07"));
    EXPECT_EQ(model->index(0, CJournalModel::Locker).data().toString(), Q("1300 (A-07)"))
        << "the caption beside the number";
    reports->LockerFilter()->setText(Q("21"));
    EXPECT_EQ(model->index(0, CJournalModel::Locker).data().toString(), Q("21"))
        << "a caption that is the number is not said twice";
}

// The CSV of the journal, written from the file's bytes, holds the texts the window shows,
// each quoted and guarded as CsvField does it.
TEST_F(DeskToolsTest, JournalCsvHoldsWhatTheWindowShows) {
    // Most of the texts begin with =, +, -, @ or a tab, which a spreadsheet may take for a
    // formula. The rest need quoting because of a semicolon, a quote or a line break, or sit on a
    // border: a lone sign, a negative number, an empty text.
    const char16_t* texts[] = {u"=1+2",
                               u"-5",
                               u"+x",
                               u"@a",
                               u"a;b",
                               u"say \"hi\"",
                               u"line\nbreak",
                               u"-",
                               u"=",
                               u"\tx",
                               u"тест;\"кавычки\"",
                               u"+7 900",
                               u"=HYPERLINK(\"x\")",
                               u"",
                               u"-1.5e3"};
    std::vector<JournalEvent> events;
    int i = 0;
    for (const char16_t* t : texts) {
        JournalEvent e = Check(i % 2 ? 1300 : 21, u"2026-12-18 10:00:00", i % 3 ? 0 : 2);
        e.card = t;
        // Each text is used once as the card and once as the detail of another row. The shift
        // wraps round the end: with 15 texts, row 12 takes text 0 as its detail. So both columns
        // meet every special case.
        e.detail = texts[(i + 3) % std::size(texts)];
        // Rows 0, 4, 8 and 12 turn into failed writes, so the file holds both kinds of event and
        // the outcome column is filled in some rows and blank in others.
        if (i % 4 == 0) {
            e.kind = JournalKind::LockerWrite;
            e.outcome = JournalOutcome::Failed;
            e.battery = -1;
        }
        events.push_back(e);
        ++i;
    }
    Journal(events);
    MakeTools();
    CReportsWindow* reports = tools->Reports();
    tools->ShowReports();
    CJournalModel* model = reports->Model();
    ASSERT_EQ(model->rowCount(), static_cast<int>(events.size()));
    const QString path = QString::fromStdString(f.Dir() + "/all.csv");
    QString error;
    ASSERT_TRUE(reports->ExportCsv(CReportsWindow::Journal, path, error)) << error.toStdString();
    const std::vector<std::string> lines = ReadLines(path);
    ASSERT_EQ(lines.size(), events.size() + 1);
    for (int r = 0; r < model->rowCount(); ++r) {
        QStringList fields;
        for (int c = 0; c < model->columnCount(); ++c)
            fields << CsvField(model->index(r, c).data().toString());
        EXPECT_EQ(lines[static_cast<size_t>(r) + 1], fields.join(QLatin1Char(';')).toStdString())
            << "row " << r;
    }
}

// The journal's PDF as its text reads: whole times, headings apart, page numbers.
TEST_F(DeskToolsTest, JournalPdfShowsWholeTimesHeadingsApartAndPageNumbers) {
    // The text of a PDF cannot be searched in its raw bytes, so the test needs the external tool
    // and is skipped, not failed, where a shell cannot run it.
    if (std::system("pdftotext -v >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    std::vector<JournalEvent> events;
    for (int i = 0; i < 150; ++i) {
        // An array and not a pointer, so its digits can be changed. Positions 14 and 15 are the
        // minutes and 17 the tens of seconds, which puts the events ten seconds apart: i = 149
        // gives 2, 4 and 5, that is 22:24:50. No two rows share a time, so each one can be looked
        // for.
        char16_t time[] = u"2026-12-18 22:00:00";
        time[14] = static_cast<char16_t>(u'0' + i / 60 % 6);
        time[15] = static_cast<char16_t>(u'0' + i / 6 % 10);
        time[17] = static_cast<char16_t>(u'0' + i % 6);
        JournalEvent e = Check(i % 2 ? 21 : 1300, time, i % 5 ? 0 : 2);
        // The long detail competes for the width of the page, which is when a layout would be
        // tempted to cut the time column.
        e.detail = u"длинное пояснение к событию, которое занимает много места на странице";
        events.push_back(e);
    }
    Journal(events);
    MakeTools();
    CReportsWindow* reports = tools->Reports();
    tools->ShowReports();
    const QString dir = QString::fromStdString(f.Dir());
    QString error;
    const int pages = reports->ExportPdf(CReportsWindow::Journal, dir + "/journal.pdf", error);
    ASSERT_GE(pages, 2) << error.toStdString();
    const std::string txt = f.Dir() + "/journal.txt";
    // The -layout switch keeps the columns side by side as on the page, so headings set too close
    // together come out as one word, which the checks below look for. The quotes keep the paths
    // whole in the shell.
    ASSERT_EQ(
        std::system(("pdftotext -layout '" + f.Dir() + "/journal.pdf' '" + txt + "'").c_str()), 0);
    std::ifstream in(txt);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const JournalEvent& e : events) {
        const std::string time = Utf16ToUtf8(e.time);
        // The blank after the time matters: a time that lost its last digit, or ran into the next
        // column, would not be found.
        EXPECT_NE(text.find(time + " "), std::string::npos) << time << " is not whole";
    }
    EXPECT_NE(text.find("1300 (A-07)"), std::string::npos);
    EXPECT_EQ(text.find("ЗанятоЛимит"), std::string::npos);
    EXPECT_EQ(text.find("ЛимитБатарея"), std::string::npos);
    EXPECT_NE(text.find("Занято"), std::string::npos);
    for (int page = 1; page <= pages; ++page) {
        const std::string number = "стр. " + std::to_string(page) + " из " + std::to_string(pages);
        EXPECT_NE(text.find(number), std::string::npos) << number;
    }
    EXPECT_EQ(PdfPages(dir + "/journal.pdf"), pages);

    // Stopped between two pages: no pages, and no reason given (the operator asked for it).
    const std::atomic<bool> stop{true};
    // The stop flag is already set when the export begins, and laid still ends at 1. The flag is
    // thus looked at after the first step has been counted, and the zero returned is a stop, told
    // from a failure by the empty error.
    std::atomic<long long> laid{0};
    error.clear();
    EXPECT_EQ(WriteReportPdf(reports->Table(CReportsWindow::Journal), dir + "/stopped.pdf", error,
                             &stop, &laid),
              0);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(laid.load(), 1);
}

// At the keyboard: Tab reaches every button from every tab, the CSV button's key is its own,
// Esc on an open drop-down closes the drop-down only; and the names a screen reader says.
TEST_F(DeskToolsTest, ReportsKeyboardAndScreenReaderNames) {
    // The station's adapter search takes Alt+C wherever the focus is.
    int searches = 0;
    auto* search = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_C), &window);
    // An application-wide shortcut fires from the reports window too. If a control there had the
    // same key, Qt would treat the key as ambiguous and not send activated, so the counter also
    // catches a clash.
    search->setContext(Qt::ApplicationShortcut);
    QObject::connect(search, &QShortcut::activated, [&] { ++searches; });
    std::vector<JournalEvent> events;
    for (int i = 0; i < 40; ++i)
        events.push_back(Check(21, u"2026-12-18 10:00:00"));
    Journal(events); // a table with rows, where Tab could go from cell to cell
    MakeTools();
    CReportsWindow* reports = tools->Reports();
    tools->ShowReports();
    QApplication::setActiveWindow(reports);
    // Key presses are sent to the focus widget, and there is none until the window is really
    // active; without this wait the loop below could press keys on a null widget.
    ASSERT_TRUE(QTest::qWaitForWindowActive(reports));

    QList<QPushButton*> buttons;
    for (QPushButton* b : reports->findChildren<QPushButton*>())
        if (b->isEnabled())
            buttons << b;
    // Starts from the list of each tab, because that is where Tab could get stuck. Buttons that
    // belong to another tab are passed over by isVisibleTo.
    for (int tab = 0; tab < 3; ++tab) {
        reports->Tabs()->setCurrentIndex(tab);
        QWidget* start =
            tab == CReportsWindow::Occupied    ? static_cast<QWidget*>(reports->OccupiedList())
            : tab == CReportsWindow::Batteries ? static_cast<QWidget*>(reports->BatteryList())
                                               : reports->JournalView();
        start->setFocus();
        QSet<QWidget*> reached;
        // Sixty presses are meant to go round the window's controls at least once. A table that
        // kept Tab for its cells would use them all up inside: 40 rows of nine columns are 360
        // cells.
        for (int i = 0; i < 60; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            reached.insert(QApplication::focusWidget());
        }
        for (QPushButton* b : buttons)
            if (b->isVisibleTo(reports))
                EXPECT_TRUE(reached.contains(b))
                    << "tab " << tab << ": Tab never reaches " << b->text().toStdString();
    }

    // Alt+V is the CSV export (its save dialog opens); Alt+C stays the adapter search's.
    for (QAbstractButton* b : reports->findChildren<QAbstractButton*>())
        EXPECT_NE(QKeySequence::mnemonic(b->text()), QKeySequence(Qt::ALT | Qt::Key_C))
            << b->text().toStdString();
    bool saveDialog = false;
    QTimer closer; // the button clicks a moment after its key, then its save dialog runs
    // The save dialog runs an event loop of its own and would hold the test until someone closed
    // it. The timer still ticks inside that loop, notes which kind of dialog is open and rejects
    // it, so no file is written.
    closer.setInterval(20);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            saveDialog = dialog->inherits("QFileDialog");
            dialog->reject();
        }
    });
    closer.start();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return saveDialog; }, 3000)) << "Alt+V";
    closer.stop();
    // Closing the dialog may leave the window inactive, so it is made active again and the focus
    // is put in the table, a place where the adapter search's key must still work.
    QApplication::setActiveWindow(reports);
    reports->JournalView()->setFocus();
    QTest::keyClick(reports->JournalView(), Qt::Key_C, Qt::AltModifier);
    // Exactly one: Alt+V must not have set off the search, and Alt+C must have reached it once
    // from inside the table.
    EXPECT_EQ(searches, 1) << "Alt+C";

    // Esc on an open drop-down closes the drop-down; the next Esc the window.
    reports->Tabs()->setCurrentIndex(CReportsWindow::Journal);
    reports->KindFilter()->setFocus();
    reports->KindFilter()->showPopup();
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }));
    // The key goes to the popup itself, the widget that would receive it at a real desk. The wait
    // for it to disappear comes before the second Esc, which is then sent to the closed combo box.
    QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() == nullptr; }));
    EXPECT_TRUE(reports->isVisible()) << "Esc on the drop-down closed the window";
    QTest::keyClick(reports->KindFilter(), Qt::Key_Escape);
    EXPECT_FALSE(reports->isVisible());

    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(reports);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::Window);
    EXPECT_EQ(a->text(QAccessible::Name), Q("Журнал и отчёты"));
    const struct {
        QWidget* widget;
        const char* name;
    } named[] = {{reports->OccupiedList(), "Занятые шкафчики"},
                 {reports->BatteryList(), "Шкафчики с низким зарядом батареи"},
                 {reports->JournalView(), "Журнал станции"}};
    for (const auto& n : named) {
        QAccessibleInterface* t = QAccessible::queryAccessibleInterface(n.widget);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->text(QAccessible::Name), Q(n.name));
    }
}

// Drives the find field by text and Return and then looks at three things: the page that came
// forward, the locker marked there, and whether that locker lies within the visible part of the
// page.
TEST_F(DeskToolsTest, FindFieldGoesToTheLockerOrSaysItIsUnknown) {
    MakeTools();
    CLockerFind* find = tools->FindField();
    EXPECT_TRUE(find->isVisible()) << "a visible control beside the pages";
    window.activateWindow();
    QTest::keyClick(&window, Qt::Key_F, Qt::ControlModifier);
    EXPECT_TRUE(find->hasFocus()) << "Ctrl+F";

    // The order of the cases matters. "  4 " leaves the first page open, and the unknown number
    // that follows must not move away from it, so page 0 is expected there for that reason.
    struct Case {
        const char* typed;
        int page;
        int index; // in the page's sheet, -1: unknown
    } cases[] = {{"1207", 1, 3},  {"сауна", 1, 2},
                 {"а-07", 1, 4},  // the Latin caption typed on a Russian layout
                 {"CAУHA", 1, 2}, // Latin look-alikes in a Cyrillic caption
                 {"  4 ", 0, 3},  {"9999", 0, -1}};
    for (const Case& c : cases) {
        find->setText(Q(c.typed)); // the test keyboard types ASCII only
        QTest::keyClick(find, Qt::Key_Return);
        if (c.index < 0) {
            EXPECT_TRUE(find->ShowsNotFound()) << c.typed;
            EXPECT_EQ(find->text(), Q("Шкафчик «9999» не найден"));
            EXPECT_EQ(tabs->currentIndex(), 0) << "the page stays";
            QCoreApplication::processEvents();
            SaveScreen(left, "find_unknown");
            QTest::keyClick(find, Qt::Key_5);
            EXPECT_FALSE(find->ShowsNotFound()) << "typing again clears the notice";
            continue;
        }
        EXPECT_FALSE(find->ShowsNotFound()) << c.typed;
        EXPECT_EQ(tabs->currentIndex(), c.page) << c.typed;
        CBitmapView* view = Page(c.page);
        EXPECT_EQ(view->MarkedIndex(), c.index) << c.typed;
        // BoxRect is in the viewport's coordinates, so this fails if the locker was marked but the
        // page was not scrolled to it.
        EXPECT_TRUE(view->viewport()->rect().contains(view->BoxRect(c.index))) << c.typed;
        if (c.index == 3 && c.page == 1) {
            QCoreApplication::processEvents();
            SaveScreen(&window, "find_locker");
        }
    }
}

TEST_F(DeskToolsTest, LegendColoursAreTheMapsAndLockersExplainThemselves) {
    Journal({Check(3, u"2026-12-18 08:00:00", 2)});
    MakeTools();
    // Each swatch in the legend has the fill the map gives a locker of that state.
    tabs->setCurrentIndex(0);
    QCoreApplication::processEvents();
    // The map is grabbed once, after the first page has been brought forward and painted, and the
    // loop below takes its five samples from this one picture.
    const QImage map = Page(0)->viewport()->grab().toImage();
    // Each state has one name a desk understands: the legend's line, the swatch's name for
    // the screen reader, the counts, the tooltip and the locker's own name say it alike.
    const struct {
        // Status and number of one locker of the first sheet for each state. Its index there is
        // the number less one, as the sheet holds 1 to 6 in order. Locker 3 is left out, being
        // occupied like locker 2 but with a low battery.
        int status, n;
        const char* name;
    } samples[] = {{1, 1, "свободен"},
                   {2, 2, "занят"},
                   {0, 4, "состояние не известно"},
                   {16, 5, "заблокирован"},
                   {32, 6, "служебный"}};
    for (const auto& s : samples) {
        CLegendSwatch* swatch = tools->Legend()->Swatch(s.status);
        ASSERT_NE(swatch, nullptr);
        EXPECT_EQ(swatch->accessibleName(), Q(s.name)) << s.status;
        QStringList lines;
        for (QLabel* label : tools->Legend()->findChildren<QLabel*>())
            lines << label->text();
        EXPECT_TRUE(lines.contains(Q(s.name))) << s.status << ": " << lines.join("|").toStdString();
        // The counts are those of the open sheet: one locker in each state but occupied, which has
        // two (2 and 3) and is checked after the loop. Counted over both sheets, the free ones
        // would be five.
        EXPECT_TRUE(tools->Legend()->Counts()->text().contains(Q(s.name) + ": 1") || s.status == 2)
            << s.status;
        // BoxTip takes the sheet's number, 1, where Page takes the tab's index, 0; both mean the
        // men's sheet here. The newline in the check makes sure the state's name ends its line and
        // is not the start of a longer one.
        const QString tip = tools->BoxTip(1, s.n - 1);
        EXPECT_TRUE(tip.contains(Q("Состояние: ") + Q(s.name) + "\n")) << tip.toStdString();
        QAccessibleInterface* locker =
            QAccessible::queryAccessibleInterface(Page(0))->child(s.n - 1);
        ASSERT_NE(locker, nullptr);
        EXPECT_TRUE(locker->text(QAccessible::Name)
                        .startsWith(Q("Шкафчик ") + QString::number(s.n) + ", " + Q(s.name)))
            << locker->text(QAccessible::Name).toStdString();
        const QImage sample = swatch->grab().toImage();
        const QRect box = Page(0)->BoxRect(s.n - 1);
        // Four pixels in from the corner has to lie in plain fill, clear of the frame and the
        // caption. The swatch is sampled at the same distance, and both are compared with
        // ColoursForStatus, so a change in only one of the three is caught.
        const QColor mapFill = map.pixelColor(box.left() + 4, box.top() + 4);
        EXPECT_EQ(sample.pixelColor(4, 4), mapFill) << s.status;
        const StatusColours c = ColoursForStatus(s.status);
        EXPECT_EQ(mapFill, QColor(c.fill.r, c.fill.g, c.fill.b)) << s.status;
    }
    EXPECT_TRUE(tools->Legend()->Counts()->text().contains(Q("занят: 2")));
    QCoreApplication::processEvents();
    SaveScreen(left, "legend");

    // The tooltip of a locker, from a hover over it.
    CBitmapView* view = Page(0);
    const QPoint over = view->BoxRect(2).center();
    // The help event is what Qt sends once the pointer has rested on a widget. Sending it directly
    // spares the test the delay and does not depend on where the real pointer is.
    QHelpEvent hover(QEvent::ToolTip, over, view->viewport()->mapToGlobal(over));
    QCoreApplication::sendEvent(view->viewport(), &hover);
    QWidget* tip = nullptr;
    // Qt's tooltip window is a private class, so it can be found only by its class name among the
    // top-level windows.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits("QTipLabel") && w->isVisible())
            tip = w;
    ASSERT_NE(tip, nullptr);
    const QString text = QToolTip::text();
    EXPECT_TRUE(text.contains(Q("Шкафчик 3"))) << text.toStdString();
    EXPECT_TRUE(text.contains(Q("Состояние: занят\n")));
    EXPECT_TRUE(text.contains(Q("Батарея: низкий заряд")));
    EXPECT_TRUE(text.contains(Q("Последняя проверка здесь: 2026-12-18 08:00:00")));
    EXPECT_TRUE(tools->BoxTip(1, 0).contains(Q("На этой станции не проверялся")));
    {
        // The tooltip is a window of its own and is missing from a grab of the main window, so it
        // is painted into the picture at its place, turned from screen to window coordinates.
        QImage shot = window.grab().toImage();
        QPainter p(&shot);
        p.drawImage(window.mapFromGlobal(tip->pos()), tip->grab().toImage());
        p.end();
        shot.save(QStringLiteral(KEYVANE_SCREENS_DIR "/legend_and_tooltip.png"));
    }
    QToolTip::hideText();

    // The screen reader's view: every locker an item named as it reads.
    QAccessibleInterface* page = QAccessible::queryAccessibleInterface(view);
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->childCount(), 6);
    EXPECT_EQ(page->child(2)->text(QAccessible::Name), Q("Шкафчик 3, занят, низкий заряд"));
    EXPECT_EQ(page->child(0)->text(QAccessible::Name), Q("Шкафчик 1, свободен"));
    EXPECT_EQ(page->child(4)->text(QAccessible::Name), Q("Шкафчик 5, заблокирован"));
    EXPECT_EQ(page->child(2)->role(), QAccessible::ListItem);
    EXPECT_EQ(page->indexOfChild(page->child(2)), 2);
    // childAt takes screen coordinates, as a screen reader gives them. The check compares
    // addresses, so the page has to hand out the same object for a locker whether it is asked by
    // place or by index.
    const QPoint centre = view->viewport()->mapToGlobal(view->BoxRect(1).center());
    EXPECT_EQ(page->childAt(centre.x(), centre.y()), page->child(1));
}

// The program itself, with the simulated adapter: every kind of event reaches the journal,
// and no row holds the card's key.
class JournalRunTest : public AppTest {};

// Plays a short day in the program: a known locker's card is laid and taken off, a card of a
// locker that is not on the map, a blank card, the adapter pulled out, the program ended. The
// journal is read only afterwards, from the file, so the checks see what was really stored.
TEST_F(JournalRunTest, TheStationJournalsItsDayAndNeverTheKey) {
    MakeDatabase();
    SimProcess sim;
    ASSERT_TRUE(StartAdapter(sim, "tty-journal"));
    CPort port;
    CMainWindow w(port);
    const std::u16string path = JournalPathIn(g_Settings.dataFolder);
    RunScenario([&] {
        OnUi([&] {
            ASSERT_TRUE(w.Create());
            w.show();
        });
        // Two port threads running and no dialog in the way is the state in which a card can be
        // laid. The simulator is commanded only from here on, or the card might come before the
        // station listens.
        ASSERT_TRUE(WaitOnUi([&] { return port.m_nThreads.load() == 2 && !ModalDialog(); }));
        // The four numbers come back in the journal row as locker 3, occupied 1, battery 2 and
        // limit 3. The code is part of the card's text there, while the key must not turn up at
        // all.
        ASSERT_EQ(sim.Command("client 3 1 2 3 code=0102030405060708 key=5A6B7C8D9EAF1023"), "ok");
        ASSERT_TRUE(WaitOnUi([&] { return w.CardDialogs()->OpenDialog() != nullptr; }));
        ASSERT_EQ(sim.Command("none"), "ok");
        // Each step waits for the dialog to open or close before the next command. Without that,
        // two commands could overtake the station and one of the events would not be journalled.
        ASSERT_TRUE(WaitOnUi([&] { return w.CardDialogs()->OpenDialog() == nullptr; }));
        ASSERT_EQ(sim.Command("client 99 0 0 3 key=5A6B7C8D9EAF1023"), "ok");
        ASSERT_TRUE(WaitOnUi([&] { return w.CardDialogs()->OpenDialog() != nullptr; }));
        ASSERT_EQ(sim.Command("blank 1112131415161718"), "ok");
        ASSERT_TRUE(WaitOnUi([&] { return w.CardDialogs()->OpenDialog() == nullptr; }));
        ASSERT_EQ(sim.Command("unplug"), "ok");
        ASSERT_TRUE(WaitOnUi([] { return qobject_cast<CScanningDlg*>(ModalDialog()) != nullptr; }));
        // "Выход" in the search ends the program.
        OnUi([&] { QTest::mouseClick(DialogItem<QPushButton>(ModalDialog(), 2), Qt::LeftButton); });
        ASSERT_TRUE(WaitOnUi([&] { return !w.isVisible(); }));
    });
    // The last events are posted while the window closes, so the flush comes after the scenario
    // and before the file is read.
    ASSERT_TRUE(w.Desk()->Journal()->Writer().Flush(5000));
    EXPECT_FALSE(w.Desk()->Journal()->Failed());

    CJournalReader reader;
    std::u16string error;
    ASSERT_TRUE(reader.Open(path, error)) << Utf16ToUtf8(error);
    std::vector<JournalRow> rows;
    ASSERT_TRUE(reader.Rows({}, 0, 1000, rows, error));
    std::map<int, int> kinds;
    std::u16string all;
    for (const JournalRow& r : rows) {
        ++kinds[r.kind];
        all += r.card + u"|" + r.detail + u"|" + r.time + u"\n";
    }
    // Goes through the whole range of kinds, so a new kind added between the two constants fails
    // here until the scenario above brings it about.
    for (int k = kFirstJournalKind; k <= kLastJournalKind; ++k)
        EXPECT_GE(kinds[k], 1) << "kind " << k << " in\n" << Utf16ToUtf8(all);
    // The key is looked for in pieces of two bytes, with and without a blank between them, so that
    // a part of it, or another way of writing it, is found too.
    for (const char16_t* key : {u"5A 6B", u"5A6B", u"7C 8D", u"9E AF", u"9EAF", u"10 23"})
        EXPECT_EQ(all.find(key), std::u16string::npos) << Utf16ToUtf8(key);

    JournalFilter three;
    three.locker = 3;
    ASSERT_TRUE(reader.Rows(three, 0, 10, rows, error));
    // Laid, its write saved, taken off; the write's outcome comes from the writer's thread,
    // so its place among the other two is not fixed.
    ASSERT_EQ(rows.size(), 3u) << "laid, its write, taken off";
    std::map<int, JournalRow> byKind;
    for (const JournalRow& r : rows)
        byKind[r.kind] = r;
    // Three different kinds among three rows means one of each: rows of the same kind would have
    // overwritten each other in the map.
    ASSERT_EQ(byKind.size(), 3u);
    EXPECT_EQ(byKind[int(JournalKind::LockerWrite)].outcome, int(JournalOutcome::Saved));
    const JournalRow& laid = byKind[int(JournalKind::CardOn)];
    EXPECT_EQ(laid.card, u"Карта клиента с паролем 01 02 03 04 05 06 07 08");
    EXPECT_EQ(laid.occupied, 1);
    EXPECT_EQ(laid.battery, 2);
    EXPECT_EQ(laid.limit, 3);
    // Rows come newest first, so the back of the list is the oldest. The laying of the card is
    // posted before its write can have an outcome, and so it has a fixed place while the other two
    // do not.
    EXPECT_EQ(rows.back().kind, int(JournalKind::CardOn)) << "the card was laid first";
    JournalFilter missing;
    missing.locker = 99;
    missing.kind = int(JournalKind::LockerWrite);
    ASSERT_TRUE(reader.Rows(missing, 0, 10, rows, error));
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows[0].outcome, int(JournalOutcome::Failed));
    EXPECT_EQ(rows[0].detail, u"шкафчика нет на карте") << "as the check-card dialog says it";
    JournalFilter found;
    found.kind = int(JournalKind::AdapterFound);
    ASSERT_TRUE(reader.Rows(found, 0, 10, rows, error));
    ASSERT_FALSE(rows.empty());
    EXPECT_NE(rows[0].detail.find(Utf8ToUtf16(sim.Link())), std::u16string::npos)
        << Utf16ToUtf8(rows[0].detail);
}

// Another program holds the locker file while a card is checked: the journal has the write
// waiting, then saved once the file is let go.
TEST_F(JournalRunTest, AWriteThatWaitsIsJournalledWaitingThenSaved) {
    MakeDatabase();
    SimProcess sim;
    ASSERT_TRUE(StartAdapter(sim, "tty-held"));
    CPort port;
    CMainWindow w(port);
    LockHolder holder;
    const std::u16string path = JournalPathIn(g_Settings.dataFolder);
    std::vector<JournalRow> writes;
    RunScenario([&] {
        OnUi([&] {
            ASSERT_TRUE(w.Create());
            w.show();
        });
        ASSERT_TRUE(WaitOnUi([&] { return port.m_nThreads.load() == 2 && !ModalDialog(); }));
        // A first card while the file is free: the station has its card keys after it.
        ASSERT_EQ(sim.Command("client 5 1 0 3"), "ok");
        ASSERT_TRUE(WaitOnUi([&] { return w.CardDialogs()->OpenDialog() != nullptr; }));
        ASSERT_EQ(sim.Command("none"), "ok");
        ASSERT_TRUE(WaitOnUi([&] { return w.CardDialogs()->OpenDialog() == nullptr; }));
        // The lock is taken between two cards. Taken before the first, it could hold up the card
        // keys the station still has to read; taken after the second, the write might already be
        // saved.
        ASSERT_TRUE(holder.Start(m_lockerPath, "exclusive", 1500));
        ASSERT_EQ(sim.Command("client 3 1 0 3"), "ok");
        JournalFilter filter;
        filter.locker = 3;
        filter.kind = int(JournalKind::LockerWrite);
        // Polls the journal with a fresh reader each time until the newest write row says saved.
        // Rows fills the list anew, so after the wait it holds the last reading, which the checks
        // after the scenario use.
        ASSERT_TRUE(WaitOnUi(
            [&] {
                CJournalReader reader;
                std::u16string error;
                return reader.Open(path, error) && reader.Rows(filter, 0, 100, writes, error) &&
                       !writes.empty() && writes[0].outcome == int(JournalOutcome::Saved);
            },
            20));
        ASSERT_EQ(sim.Command("none"), "ok");
        ASSERT_TRUE(WaitOnUi([&] { return w.CardDialogs()->OpenDialog() == nullptr; }));
        OnUi([&] { w.close(); });
    });
    holder.Stop();
    // At least two and not exactly two, so a write that reports waiting more than once still
    // passes. The oldest row must be a wait; had the lock come too late, the first outcome would
    // already be saved.
    ASSERT_GE(writes.size(), 2u);
    EXPECT_EQ(writes.back().outcome, int(JournalOutcome::Waiting)) << "the first outcome";
    EXPECT_FALSE(writes.back().detail.empty()) << "with the database's message";
}

// The journal is a help and not a condition: when its file cannot be used, the left panel and the
// reports say so, and checking cards goes on as usual.
TEST_F(JournalRunTest, ADamagedJournalIsSaidOnceAndTheStationWorksOn) {
    MakeDatabase();
    const std::u16string path = JournalPathIn(g_Settings.dataFolder);
    // The program has not run yet, so the journal's folder has to be made first. The stream is a
    // temporary that closes at the end of its statement, so all 4096 bytes are on disk before the
    // program opens them. They do not start with SQLite's header, so it is no database.
    std::filesystem::create_directories(std::filesystem::path(Utf16ToUtf8(path)).parent_path());
    std::ofstream(Utf16ToUtf8(path), std::ios::binary) << std::string(4096, '\x17');
    SimProcess sim;
    ASSERT_TRUE(StartAdapter(sim, "tty-damaged"));
    CPort port;
    CMainWindow w(port);
    RunScenario([&] {
        OnUi([&] {
            ASSERT_TRUE(w.Create());
            w.show();
        });
        ASSERT_TRUE(WaitOnUi([&] { return port.m_nThreads.load() == 2 && !ModalDialog(); }));
        ASSERT_TRUE(WaitOnUi([&] { return w.Desk()->Legend()->JournalLine()->isVisible(); }));
        EXPECT_TRUE(OnUi([&] {
            return w.Desk()->Legend()->JournalLine()->text().startsWith(
                Q("Журнал станции не ведётся"));
        }));
        ASSERT_EQ(sim.Command("client 3 1 0 3"), "ok");
        ASSERT_TRUE(WaitOnUi([&] { return w.CardDialogs()->OpenDialog() != nullptr; }))
            << "the card is checked all the same";
        ASSERT_EQ(sim.Command("none"), "ok");
        ASSERT_TRUE(WaitOnUi([&] { return w.CardDialogs()->OpenDialog() == nullptr; }));
        OnUi([&] {
            w.Desk()->ShowReports();
            w.Desk()->Reports()->Tabs()->setCurrentIndex(CReportsWindow::Journal);
        });
        EXPECT_TRUE(OnUi([&] { return w.Desk()->Reports()->JournalState()->isVisible(); }));
        OnUi([&] { SaveScreen(&w, "journal_damaged"); });
        OnUi([&] { w.close(); });
    });
    // Read again after the window has closed, so a repair or a fresh journal written over the file
    // at any time in the run would show as a difference.
    std::ifstream in(Utf16ToUtf8(path), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, std::string(4096, '\x17')) << "the damaged file is left as it was";
}

} // namespace

namespace {

// The mnemonics of a window that the same Alt key would reach, with the texts that share it:
// buttons, labels with a buddy, and tabs.
QStringList SharedMnemonics(QWidget* window) {
    // Collects the texts under the key each would answer to and reports the keys that hold more
    // than one. "&Печать" and "&Поиск", for example, both give Alt+П and come back as "&Печать /
    // &Поиск". Hidden children count too, so controls on different tabs are not allowed to share a
    // key either.
    QMultiHash<QKeySequence, QString> texts;
    auto add = [&](const QString& text) {
        const QKeySequence key = QKeySequence::mnemonic(text);
        if (!key.isEmpty())
            texts.insert(key, text);
    };
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>())
        add(b->text());
    // The mnemonic of a label does nothing but move the focus to its buddy, so a label without one
    // takes no key.
    for (QLabel* l : window->findChildren<QLabel*>())
        if (l->buddy())
            add(l->text());
    for (QTabBar* bar : window->findChildren<QTabBar*>())
        for (int i = 0; i < bar->count(); ++i)
            add(bar->tabText(i));
    QStringList shared;
    for (const QKeySequence& key : texts.uniqueKeys())
        if (texts.count(key) > 1)
            shared << QStringList(texts.values(key)).join(QStringLiteral(" / "));
    return shared;
}

} // namespace

// No Alt key of a window reaches two of its controls; the station's own keys are shown in it.
TEST_F(DeskToolsTest, EveryMnemonicOfAWindowIsItsOwnAndTheKeysAreShown) {
    MakeTools();
    tools->ShowReports();
    for (QWidget* w : {static_cast<QWidget*>(&window), static_cast<QWidget*>(tools->Reports())})
        EXPECT_TRUE(SharedMnemonics(w).isEmpty())
            << w->objectName().toStdString() << ": "
            << SharedMnemonics(w).join(QStringLiteral("; ")).toStdString();
    for (int id : {111, 113, 127, 230, 233}) {
        QDialog dlg;
        BuildDialog(&dlg, id);
        EXPECT_TRUE(SharedMnemonics(&dlg).isEmpty()) << id;
    }
    // Alt+C, Alt+M, Alt+F1 and F2 are on the left panel; Ctrl+F in the find field.
    const QString keys = tools->Legend()->Keys()->text();
    for (const char* key : {"Alt+C ", "Alt+M ", "Alt+F1", "F2 ", "Ctrl+F "})
        EXPECT_TRUE(keys.contains(Q(key))) << key << " in " << keys.toStdString();
    EXPECT_TRUE(tools->Legend()->ReportsButton()->text().contains(Q("(F2)")));
    CLockerFind* find = tools->Legend()->findChild<CLockerFind*>();
    ASSERT_NE(find, nullptr);
    EXPECT_TRUE(find->placeholderText().contains(Q("Ctrl+F")));
}

// Every line of the legend fits the column it is in, whole, whatever the font: a wider font
// (as another system draws) breaks the texts into more lines, none loses a letter.
TEST_F(DeskToolsTest, LegendTextsAreBrokenToTheColumnAndNoneIsCut) {
    MakeTools();
    CMapLegend* legend = tools->Legend();
    // 0 stands for the application's own font, left at its size; 11 and 14 points stand in for
    // wider ones. The panel keeps its 240 pixels, so a larger font has to be met with more lines
    // and not with a wider column.
    for (int points : {0, 11, 14}) {
        QFont font = QApplication::font();
        if (points)
            font.setPointSize(points);
        legend->setFont(font);
        left->resize(240, 900);
        QCoreApplication::processEvents();
        for (const auto& [label, whole] : legend->Texts()) {
            const QString shown = label->text();
            // Two steps make the comparison blind to where the lines were broken. A break becomes
            // a blank, then the blanks go from both sides: "заня\nт" turns into "заня т" and then
            // "занят", equal to the whole text, while a lost letter still shows.
            QString joined = shown;
            joined.replace(QLatin1Char('\n'), QLatin1Char(' '));
            QString expected = whole;
            expected.replace(QLatin1Char('\n'), QLatin1Char(' '));
            // A word cut at the edge comes back whole when its pieces are put together.
            QString bare = joined, bareExpected = expected;
            bare.remove(QLatin1Char(' '));
            bareExpected.remove(QLatin1Char(' '));
            EXPECT_EQ(bare, bareExpected) << points << "pt";
            const QRect room = label->contentsRect();
            const QFontMetrics metrics(label->font());
            for (const QString& line : shown.split(QLatin1Char('\n')))
                EXPECT_LE(metrics.horizontalAdvance(line), room.width())
                    << points << "pt: \"" << line.toStdString() << "\" in " << room.width();
            // A text with two breaks has three lines and needs two line spacings and one font
            // height. A label lower than that would cut its last line although each line fits in
            // width.
            EXPECT_GE(label->height(),
                      metrics.lineSpacing() * shown.count(QLatin1Char('\n')) + metrics.height())
                << points << "pt: " << shown.toStdString();
        }
    }
    legend->setFont(QApplication::font());
    QCoreApplication::processEvents();
    SaveScreen(left, "legend_keys");
}

// The journal's columns as wide as what they hold and all within the view: a locker with its
// caption and a time whole; a card code too long to sit beside them is cut with "…".
TEST_F(DeskToolsTest, JournalColumnsFitTheirTextsAndCutOnlyWithAnEllipsis) {
    // This event is posted last and so is row 0; the 31-byte card is row 1 and the first check,
    // with its 8-byte card, row 2. The long port name goes into the last column, which the width
    // check leaves out.
    JournalEvent lost;
    lost.kind = JournalKind::LinkLost;
    lost.time = u"2026-12-18 12:00:00";
    lost.detail = u"порт /dev/serial/by-id/usb-Quellmark_KX2207_Adapter_0123456789-if00-port0";
    JournalEvent write = Check(1300, u"2026-12-18 11:00:00");
    write.card = u"Карта клиента с паролем 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 "
                 u"13 14 15 16 17 18 19 1A 1B 1C 1D 1E 1F";
    Journal({Check(1300, u"2026-12-18 10:00:00"), write, lost});
    MakeTools();
    CReportsWindow* reports = tools->Reports();
    tools->ShowReports();
    reports->resize(CReportsWindow::kWantedSize); // the test's screen is smaller than a desk's
    reports->Tabs()->setCurrentIndex(CReportsWindow::Journal);
    QCoreApplication::processEvents();
    QTableView* view = reports->JournalView();
    CJournalModel* model = reports->Model();
    ASSERT_EQ(model->rowCount(), 3);
    EXPECT_EQ(view->textElideMode(), Qt::ElideRight);
    const QFontMetrics metrics = view->fontMetrics();
    QSet<int> cut;
    for (int c = 0; c + 1 < model->columnCount(); ++c)
        for (int r = 0; r < model->rowCount(); ++r) {
            const QString text = model->index(r, c).data().toString();
            // A column exactly as wide as its text counts as cut, because a cell also needs some
            // margin around the text.
            if (view->columnWidth(c) <= metrics.horizontalAdvance(text))
                cut.insert(c);
        }
    // Comparing the whole set works both ways: another column that is too narrow fails the test,
    // and so does a card column stretched to fit its longest code.
    EXPECT_EQ(cut, QSet<int>{CJournalModel::Card}) << "only the 31-byte card code is cut";
    EXPECT_GT(view->columnWidth(CJournalModel::Locker),
              metrics.horizontalAdvance(Q("1300 (A-07)")));
    EXPECT_EQ(view->horizontalScrollBar()->maximum(), 0) << "a column lies beyond the view";
    // The other card codes, 8 bytes long, are whole.
    EXPECT_GT(view->columnWidth(CJournalModel::Card),
              metrics.horizontalAdvance(model->index(2, CJournalModel::Card).data().toString()));
    SaveScreen(reports, "reports_journal_columns");
}

// The PDF lays every card code out whole, says the filter in its heading, and the window
// says the PDF's cap before the PDF is asked for; the days read the same in table and filter.
TEST_F(DeskToolsTest, JournalPdfHeadingSaysTheFilterAndTheCapIsSaidFirst) {
    if (std::system("pdftotext -v >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    std::vector<JournalEvent> events;
    // One row more than the PDF takes, 5001 in all. Odd i goes to locker 21 and even i to 1300,
    // which makes 2500 and 2501 rows. All are on the 18th, so the day filter below changes the
    // heading but not the count.
    for (int i = 0; i < CReportsWindow::kPrintRows + 1; ++i) {
        JournalEvent e = Check(i % 2 ? 21 : 1300, u"2026-12-18 22:00:00");
        e.detail = u"длинное пояснение к событию, которое занимает много места на странице";
        events.push_back(e);
    }
    Journal(events);
    MakeTools();
    CReportsWindow* reports = tools->Reports();
    tools->ShowReports();
    reports->Tabs()->setCurrentIndex(CReportsWindow::Journal);
    EXPECT_EQ(reports->CountLabel()->text(),
              Q("Записей: 5001. В PDF и на печать попадут первые 5000 (сузьте отбор); в CSV — "
                "все."));

    reports->FromDate()->setDate(QDate(2026, 12, 18));
    reports->FromOn()->setChecked(true);
    EXPECT_EQ(reports->FromDate()->text(), Q("2026-12-18"));
    EXPECT_TRUE(reports->Model()
                    ->index(0, CJournalModel::Time)
                    .data()
                    .toString()
                    .startsWith(reports->FromDate()->text()));
    QTest::keyClicks(reports->LockerFilter(), "21");
    // With 2500 rows the list is under the cap, so the label drops the warning and shows the bare
    // count.
    EXPECT_EQ(reports->CountLabel()->text(), Q("Записей: 2500"));

    const QString dir = QString::fromStdString(f.Dir());
    QString error;
    ASSERT_GT(reports->ExportPdf(CReportsWindow::Journal, dir + "/filtered.pdf", error), 0)
        << error.toStdString();
    const std::string txt = f.Dir() + "/filtered.txt";
    ASSERT_EQ(
        std::system(("pdftotext -layout '" + f.Dir() + "/filtered.pdf' '" + txt + "'").c_str()), 0);
    std::ifstream in(txt);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Журнал станции на "), std::string::npos);
    // The heading names the filters in force, the locker and the first day, and leaves out the
    // last day and the kind, which are not set.
    EXPECT_NE(text.find("отбор: шкафчик 21, с 2026-12-18"), std::string::npos)
        << text.substr(0, 400);
    EXPECT_NE(text.find("Карта клиента с паролем 01 02 03 04 05 06 07 08 "), std::string::npos)
        << "the card code is cut";
}

#ifdef KEYVANE_HAVE_PRINT
// "Печать..." shows the pages first; nothing is printed until the preview's own button.
TEST_F(DeskToolsTest, PrintShowsAPreviewOfThePagesFirst) {
    Journal({Check(21, u"2026-12-18 10:00:00"), Check(1300, u"2026-12-18 10:05:00")});
    MakeTools();
    CReportsWindow* reports = tools->Reports();
    tools->ShowReports();
    reports->Tabs()->setCurrentIndex(CReportsWindow::Journal);
    int pages = -1;
    QString title;
    // Posted before the click because the preview runs its own event loop inside it, and nothing
    // after the click would run until the preview closed. This runs in that loop, notes the title
    // and the pages, and rejects the preview so that the click returns. With no preview, pages
    // stays -1 and both checks fail.
    QTimer::singleShot(0, [&] {
        QTest::qWaitFor([&] { return reports->PrintPreview() != nullptr; }, 5000);
        if (QDialog* preview = reports->PrintPreview()) {
            title = preview->windowTitle();
            if (auto* widget = preview->findChild<QPrintPreviewWidget*>()) {
                // The preview lays its pages out after it opens, so the count is read only once it
                // is above zero, or when the wait runs out.
                QTest::qWaitFor([&] { return widget->pageCount() > 0; }, 5000);
                pages = widget->pageCount();
            }
            preview->reject();
        }
    });
    QTest::mouseClick(reports->PrintButton(), Qt::LeftButton);
    EXPECT_EQ(title, Q("Печать: предварительный просмотр"));
    EXPECT_EQ(pages, 1);
}
#endif

// The windows open inside the screen they belong to: the reports window centred on its
// owner's screen and no larger than it; the main window where it was closed, and maximised
// the first time on a small screen.
TEST(WindowPlace, WindowsOpenInsideTheirScreen) {
    // Centring on the first screen gives (1920 - 1100) / 2 = 410 and (1050 - 600) / 2 = 225. On
    // the second the width is cut to 1024 and the window starts at the screen's left edge, with
    // (740 - 600) / 2 = 70 above it. The screen's own origin is added, so it also holds for 1366
    // and for -1024.
    const struct {
        QSize wanted;
        QRect screen;
        QRect placed;
    } cases[] = {
        {{1100, 600}, {0, 0, 1920, 1050}, {410, 225, 1100, 600}},
        {{1100, 600}, {0, 0, 1024, 740}, {0, 70, 1024, 600}},
        {{1100, 600}, {1366, 0, 1024, 768}, {1366, 84, 1024, 600}},  // the second screen
        {{1100, 900}, {-1024, 0, 1024, 768}, {-1024, 0, 1024, 768}}, // left of the first
    };
    for (const auto& c : cases)
        EXPECT_EQ(PlaceOnScreen(c.wanted, c.screen), c.placed) << c.screen.x();
    // Height alone can make a screen small: 1366 by 740 is wider than 1280 by 800 and still counts
    // as small.
    EXPECT_TRUE(IsSmallScreen({0, 0, 1024, 740}));
    EXPECT_TRUE(IsSmallScreen({0, 0, 1366, 740})); // 1366x768 less a panel
    EXPECT_FALSE(IsSmallScreen({0, 0, 1280, 800}));
    EXPECT_FALSE(IsSmallScreen({0, 0, 1920, 1050}));

    const TempDir dir("kv-place");
    const QString settings = DeskSettingsPath(QString::fromStdString(dir.Path()) + "/");
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    {
        // There is no settings file yet, so nothing is remembered and the size of the screen
        // decides. The expected value is worked out from the screen the test runs on, since that
        // may be small or large.
        QWidget first;
        first.resize(1024, 720);
        ShowInPlace(&first, settings);
        EXPECT_EQ(first.isMaximized(), IsSmallScreen(available));
        // The window may have opened maximised. It is brought back to normal before it is moved,
        // so that RememberPlace stores a plain rectangle and not the maximised state.
        first.showNormal();
        first.setGeometry(available.left() + 10, available.top() + 20, 500, 400);
        QCoreApplication::processEvents();
        RememberPlace(&first, settings);
    }
    QWidget again;
    // Sized unlike the remembered 500 by 400 on purpose: if ShowInPlace ignored the settings, the
    // geometry check would see 1024 by 720 or a maximised window.
    again.resize(1024, 720);
    ShowInPlace(&again, settings);
    QCoreApplication::processEvents();
    EXPECT_FALSE(again.isMaximized());
    EXPECT_EQ(again.geometry(), QRect(available.left() + 10, available.top() + 20, 500, 400));
    EXPECT_TRUE(QFile::exists(settings));
}

TEST_F(DeskToolsTest, ReportsWindowOpensInsideItsOwnersScreen) {
    MakeTools();
    tools->ShowReports();
    CReportsWindow* reports = tools->Reports();
    QCoreApplication::processEvents();
    // The owner's screen is used and not the primary one, as the two can differ. The available
    // area leaves out the desktop's panels, so the window may not lie under one of them.
    const QRect available = window.screen()->availableGeometry();
    EXPECT_TRUE(available.contains(reports->geometry()))
        << reports->geometry().x() << "," << reports->geometry().y() << " "
        << reports->geometry().width() << "x" << reports->geometry().height() << " on "
        << available.width() << "x" << available.height();
    // The wanted size is only an upper limit for the width: on a smaller screen the window is
    // narrower, and on a larger one it does not grow past it.
    EXPECT_LE(reports->width(), CReportsWindow::kWantedSize.width());
}
