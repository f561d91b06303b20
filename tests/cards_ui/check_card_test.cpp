// The check-card dialog against real locker database files, on the offscreen platform.
#include "cards/ui/card_dialog_host.h"
#include "cards/ui/check_card_dlg.h"
#include "cards/ui/list_text.h"
#include "common/commands.h"
#include "tests/map/locker_fixture.h"
#include "tests/map/qt_app.h"
#include "tests/support/lock_holder.h"
#include "tests/support/outcome_log.h"
#include "tests/support/query_int.h"
#include "tests/support/recording_target.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QStyle>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <functional>

namespace {

CardRecord ClientCard(uint8_t lo, uint8_t hi, uint8_t state, uint8_t check, uint8_t limit) {
    CardRecord card;
    card.type = CARD_CLIENT;
    for (int i = 0; i < 8; ++i) {
        card.data[i] = static_cast<uint8_t>(0xA0 + i);
    }
    card.data[16] = lo;
    card.data[17] = hi;
    card.data[18] = state;
    card.data[19] = check;
    card.data[28] = limit;
    return card;
}

CardRecord ClientCardFor(int locker, int occupied, int battery = 0) {
    const auto lo = static_cast<uint8_t>(locker & 0xFF);
    const auto hi = static_cast<uint8_t>(locker >> 8);
    const auto state = static_cast<uint8_t>(occupied | (battery << 4));
    return ClientCard(lo, hi, state, static_cast<uint8_t>(lo + hi + state + 0x5A), 3);
}

CardRecord Card(int32_t type) {
    CardRecord card;
    card.type = type;
    return card;
}

// Status and Flags of locker `n` as the file holds them, read over a connection of its own.
bool ReadBox(const std::string& path, int n, int& status, int& flags) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    sqlite3_stmt* stmt = nullptr;
    bool found = false;
    if (sqlite3_prepare_v2(db, "SELECT Status, Flags FROM Boxes WHERE N = ?;", -1, &stmt,
                           nullptr) == SQLITE_OK) {
        sqlite3_bind_int(stmt, 1, n);
        if (sqlite3_step(stmt) == SQLITE_ROW) {
            status = sqlite3_column_int(stmt, 0);
            flags = sqlite3_column_int(stmt, 1);
            found = true;
        }
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return found;
}

QString U8(const char* s) {
    return QString::fromUtf8(s);
}

// Runs the event loop until `done` holds; false after `limitMs` (a guard against a hang).
bool PumpUntil(const std::function<bool()>& done, int limitMs = 20000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Lays `card` through the host and, while its dialog is on show, calls `step` from the
// dialog's own loop every few milliseconds until it returns true; then the card goes. The
// loop keeps running in between, so the writer's outcomes reach the dialog as they do at
// the desk.
void WithDialog(CCardDialogHost& host, const CardRecord& card,
                const std::function<bool(CCheckCardDlg&)>& step) {
    QTimer timer;
    timer.setInterval(5);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto* dlg = static_cast<CCheckCardDlg*>(host.OpenDialog());
        if (dlg == nullptr)
            return;
        if (step(*dlg) || std::chrono::steady_clock::now() > end) {
            timer.stop();
            host.OnCardChanged(CardRecord{});
        }
    });
    timer.start();
    host.OnCardChanged(card);
}

bool OpenWriter(CLockerWriter& writer, const std::string& path) {
    std::u16string error;
    return writer.Open(Utf8ToUtf16(path).c_str(), error);
}

Box ModelBox(const CLockerDb& db, int n) {
    Box box;
    db.FindLocker(n, box);
    return box;
}

class CheckCardTest : public ::testing::Test {
protected:
    void SetUp() override {
        TestApp();
        ASSERT_TRUE(f.Make([](lockerdb::LockerDbMaker& m) {
            return m.AddSheet({1, "Зал", 1}) &&
                   m.AddBox(MakeBoxRow(17, 1, 100, 40, 60, 30, 0, 0x30, "Шкафчик 17")) &&
                   m.AddBox(MakeBoxRow(18, 1, 200, 40, 60, 30, 0, 0, "Шкафчик 18"));
        })) << f.error;
        g_hMainWnd.store(&posted);
        ASSERT_TRUE(OpenWriter(writer, f.lockerPath));
    }
    void TearDown() override { g_hMainWnd.store(nullptr); }

    static QString Value(const CCheckCardDlg& dlg, int row) {
        return dlg.List()->topLevelItem(row)->text(1);
    }

    LockerFixture f;
    RecordingTarget posted;
    CLockerWriter writer;
};

TEST_F(CheckCardTest, RowsBannerAndDatabaseForEachKindOfCard) {
    const QColor darkRed(128, 0, 0), green(0, 128, 0);
    struct Case {
        const char* name; // also the picture's name
        CardRecord card;
        const char *occupied, *limit, *battery, *banner;
        QColor background;
        bool written;
        int status, flags;
        const char* write; // the write row in the end
    } cases[] = {
        {"check_card_occupied", ClientCard(0x11, 0x00, 0x01, 0x6C, 0x03), "1", "3", "Норма",
         "Шкафчик 17", darkRed, true, 2, 0x30, "сохранено"},
        {"check_card_free_low_battery", ClientCard(0x11, 0x00, 0x20, 0x8B, 0x03), "0", "3",
         "Низкий заряд", "Шкафчик 17", green, true, 1, 0x32, "сохранено"},
        {"check_card_wrong_check_byte", ClientCard(0x11, 0x00, 0x01, 0x6D, 0x03),
         "Информация не доступна", "3", "Информация не доступна", "Информация не доступна", green,
         false, 0, 0x30, "не выполнена: данные карты не прошли проверку"},
        {"check_card_unknown_locker", ClientCardFor(99, 1), "1", "3", "Норма", "Шкафчик не найден",
         darkRed, false, 0, 0x30, "не выполнена: шкафчика нет на карте"},
    };
    for (const Case& c : cases) {
        LockerFixture fresh;
        ASSERT_TRUE(fresh.Make([](lockerdb::LockerDbMaker& m) {
            return m.AddSheet({1, "Зал", 1}) &&
                   m.AddBox(MakeBoxRow(17, 1, 100, 40, 60, 30, 0, 0x30, "Шкафчик 17"));
        })) << fresh.error;
        CLockerWriter cardWriter;
        OutcomeLog log;
        cardWriter.AddListener(&log);
        ASSERT_TRUE(OpenWriter(cardWriter, fresh.lockerPath));

        const CardWrite write = RequestCardWrite(*fresh.db, cardWriter, c.card);
        CCheckCardDlg dlg(nullptr, c.card, write);
        EXPECT_EQ(Value(dlg, 0), U8(c.occupied)) << c.name;
        EXPECT_EQ(Value(dlg, 1), U8(c.limit)) << c.name;
        EXPECT_EQ(Value(dlg, 2), U8(c.battery)) << c.name;
        EXPECT_EQ(dlg.Banner()->text(), U8(c.banner)) << c.name;
        if (c.written) {
            EXPECT_EQ(Value(dlg, CCheckCardDlg::kWriteRow), U8("выполняется")) << c.name;
            // The request alone changes nothing of the model: that waits for the row.
            EXPECT_EQ(ModelBox(*fresh.db, 17).Status, 0) << c.name;
            ASSERT_TRUE(log.WaitFor(write.request, WriteState::Saved)) << c.name;
            dlg.ShowWriteOutcome(log.Of(write.request).back());
        } else {
            EXPECT_EQ(write.request, 0u) << c.name;
        }
        EXPECT_EQ(Value(dlg, CCheckCardDlg::kWriteRow), U8(c.write)) << c.name;

        int status = -1, flags = -1;
        ASSERT_TRUE(ReadBox(fresh.lockerPath, 17, status, flags)) << c.name;
        EXPECT_EQ(status, c.status) << c.name;
        EXPECT_EQ(flags, c.flags) << c.name;

        dlg.show();
        QCoreApplication::processEvents();
        const QImage banner = dlg.Banner()->grab().toImage();
        EXPECT_EQ(banner.pixelColor(3, 3), c.background) << c.name;
        EXPECT_EQ(banner.pixelColor(banner.width() - 4, banner.height() - 4), c.background)
            << c.name;
        int black = 0;
        for (int y = 0; y < banner.height(); ++y) {
            for (int x = 0; x < banner.width(); ++x) {
                black += banner.pixelColor(x, y).lightness() < 30;
            }
        }
        EXPECT_GT(black, 50) << c.name << ": black text on the banner";
        // The text shows whole on the banner.
        const QFontMetrics metrics(dlg.Banner()->font());
        EXPECT_LE(metrics.horizontalAdvance(dlg.Banner()->text()),
                  dlg.Banner()->contentsRect().width())
            << c.name;
        SaveScreen(dlg.grab().toImage(), c.name);
        dlg.hide();
    }
}

// A write that waited and kept the office's newer change of the row says so with the reason;
// one replaced by the desk's next card says that.
// The row says what became of the write in the writer's own words, the ones the journal and
// the trace get: a part or the whole of the card given way to a newer state, with what the
// file holds, and a write kept for the next start.
TEST_F(CheckCardTest, AWriteThatGaveWayOrWasKeptIsToldWithItsReason) {
    const CardRecord card = ClientCardFor(17, 1);
    const CardWrite write = RequestCardWrite(*f.db, writer, card);
    ASSERT_EQ(write.kind, CardWrite::Kind::Submitted);
    CCheckCardDlg dlg(nullptr, card, write);
    const std::u16string gaveWay =
        u"состояние с карты не записано: после проверки карты шкафчик изменён другой "
        u"программой; в базе сейчас: свободен, норма (Status = 1, Flags = 48)";
    struct Case {
        WriteState state;
        std::u16string reason;
        QString row;
    } cases[] = {
        {WriteState::Replaced, u"", U8("заменена записью следующей карты")},
        {WriteState::Replaced, gaveWay, QString::fromStdU16String(gaveWay)},
        {WriteState::Saved, u"", U8("сохранено")},
        {WriteState::Saved, u"низкий заряд с карты не записан: x",
         "сохранено; низкий заряд с "
         "карты не записан: x"},
        {WriteState::Kept,
         u"не записано, пока база была недоступна: будет записано при следующем "
         u"запуске",
         U8("не записано, пока база была недоступна: будет записано при следующем запуске")},
    };
    for (const Case& c : cases) {
        WriteOutcome outcome;
        outcome.request = write.request;
        outcome.locker = 17;
        outcome.state = c.state;
        outcome.reason = c.reason;
        dlg.ShowWriteOutcome(outcome);
        EXPECT_EQ(Value(dlg, CCheckCardDlg::kWriteRow), c.row);
    }
}

TEST_F(CheckCardTest, TemplateColumnsCaptionAndBannerFont) {
    CCheckCardDlg dlg(nullptr, ClientCardFor(18, 0), CardWrite{});
    EXPECT_EQ(dlg.windowTitle(), U8("Проверка карты"));
    QTreeWidget* list = dlg.List();
    ASSERT_EQ(list, dlg.findChild<QTreeWidget*>("1018"));
    ASSERT_EQ(dlg.Banner(), dlg.findChild<QLabel*>("1032"));
    ASSERT_EQ(list->columnCount(), 2);
    EXPECT_EQ(list->headerItem()->text(0), U8("Параметр"));
    EXPECT_EQ(list->headerItem()->text(1), U8("Значение"));
    EXPECT_EQ(list->columnWidth(0), 200);
    EXPECT_EQ(list->columnWidth(1), 240);
    ASSERT_EQ(list->topLevelItemCount(), 4);
    EXPECT_EQ(list->topLevelItem(0)->text(0), U8("Занято шкафчиков"));
    EXPECT_EQ(list->topLevelItem(1)->text(0), U8("Лимит шкафчиков"));
    EXPECT_EQ(list->topLevelItem(2)->text(0), U8("Состояние батареи"));
    EXPECT_EQ(list->topLevelItem(3)->text(0), U8("Запись в базу"));
    EXPECT_EQ(list->selectionBehavior(), QAbstractItemView::SelectRows);
    const QFont font = dlg.Banner()->font();
    EXPECT_TRUE(font.italic());
    EXPECT_LE(QFontMetrics(font).height(), 48);
    EXPECT_EQ(dlg.font().pointSize(), 10);
    // Focus on the list marks no row: nothing was chosen there.
    dlg.show();
    dlg.activateWindow();
    list->setFocus();
    QCoreApplication::processEvents();
    EXPECT_TRUE(list->hasFocus());
    EXPECT_EQ(list->currentItem(), nullptr);
    EXPECT_TRUE(list->selectedItems().isEmpty());
}

// What the database held before the check is listed, and marked when the card disagrees; a
// normal battery beside the locker's low-battery mark says that the mark stays.
TEST_F(CheckCardTest, StoredStateRowShowsWhatTheDatabaseHeldBeforeTheCheck) {
    const char* const kMarkStays =
        "Норма; отметка «низкий заряд» остаётся в базе, пока её не снимет программа управления";
    struct Case {
        const char* name;
        int status, flags;         // in the file before the check
        int locker, occupied, low; // on the card
        const char* stored;
        bool marked;
        const char* battery;
    } cases[] = {
        {"check_card_stored_agrees", 2, 0x01, 17, 1, 1, "занят, низкий заряд", false,
         "Низкий заряд"},
        {"check_card_stored_differs", 1, 0x30, 17, 1, 0, "≠ свободен, норма", true, "Норма"},
        {"check_card_battery_mark_stays", 2, 0x31, 17, 1, 0, "≠ занят, низкий заряд", true,
         kMarkStays},
        {"check_card_stored_own_state", 16, 0, 17, 0, 0, "≠ заблокирован, норма", true, "Норма"},
        // The write row and this one say the same of a number the map does not have.
        {"check_card_stored_missing", 0, 0x01, 99, 1, 0, "не известно: шкафчика нет на карте",
         false, "Норма"},
    };
    for (const Case& c : cases) {
        LockerFixture fresh;
        ASSERT_TRUE(fresh.Make([&](lockerdb::LockerDbMaker& m) {
            return m.AddSheet({1, "Зал", 1}) &&
                   m.AddBox(MakeBoxRow(17, 1, 100, 40, 60, 30, c.status, c.flags, "Шкафчик 17"));
        })) << fresh.error;
        CLockerWriter freshWriter;
        ASSERT_TRUE(OpenWriter(freshWriter, fresh.lockerPath));
        const CardRecord card = ClientCardFor(c.locker, c.occupied, c.low);
        CCheckCardDlg dlg(nullptr, card, RequestCardWrite(*fresh.db, freshWriter, card));
        ASSERT_EQ(dlg.List()->topLevelItemCount(), 5) << c.name;
        QTreeWidgetItem* row = dlg.List()->topLevelItem(4);
        EXPECT_EQ(row->text(0), U8("В базе было"));
        EXPECT_EQ(row->text(1), U8(c.stored)) << c.name;
        EXPECT_EQ(row->font(1).bold(), c.marked) << c.name;
        EXPECT_EQ(Value(dlg, 2), U8(c.battery)) << c.name;
        dlg.show();
        QCoreApplication::processEvents();
        // Every row shows whole in the list: the long battery text wraps in its row.
        QTreeWidget* list = dlg.List();
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            const QRect cell = list->visualRect(list->model()->index(i, 1));
            EXPECT_TRUE(list->viewport()->rect().contains(cell)) << c.name << " row " << i;
            const int margin = list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1;
            const QRect need = list->fontMetrics().boundingRect(
                QRect(0, 0, cell.width() - 2 * margin, 10000), Qt::TextWordWrap, Value(dlg, i));
            EXPECT_LE(need.height(), cell.height()) << c.name << " row " << i;
        }
        SaveScreen(dlg.grab().toImage(), c.name);
    }
    // A card whose state fails its check byte writes nothing and compares nothing.
    const CardRecord badCard = ClientCard(0x11, 0x00, 0x01, 0x6D, 0x03);
    CCheckCardDlg bad(nullptr, badCard, RequestCardWrite(*f.db, writer, badCard));
    EXPECT_EQ(bad.List()->topLevelItemCount(), 4);
}

// A caption that fits keeps the whole 48-pixel font, though its cell is taller than the
// banner; only a caption wider than the banner is set smaller, to show whole.
TEST_F(CheckCardTest, BannerFontShrinksOnlyForACaptionWiderThanTheBanner) {
    const char* const kLong = "Шкафчик 19, ряд у окна, зал 2"; // a caption holds 31 at most
    LockerFixture db;
    ASSERT_TRUE(db.Make([&](lockerdb::LockerDbMaker& m) {
        return m.AddSheet({1, "Зал", 1}) &&
               m.AddBox(MakeBoxRow(18, 1, 200, 40, 60, 30, 0, 0, "Шкафчик 18")) &&
               m.AddBox(MakeBoxRow(19, 1, 300, 40, 60, 30, 0, 0, kLong));
    })) << db.error;
    CLockerWriter captions;
    ASSERT_TRUE(OpenWriter(captions, db.lockerPath));
    const CardRecord shortCard = ClientCardFor(18, 0), longCard = ClientCardFor(19, 1);
    CCheckCardDlg shortOne(nullptr, shortCard, RequestCardWrite(*db.db, captions, shortCard));
    CCheckCardDlg longOne(nullptr, longCard, RequestCardWrite(*db.db, captions, longCard));
    ASSERT_EQ(longOne.Banner()->text(), U8(kLong));

    const QFont full = shortOne.Banner()->font();
    const int cell = QFontMetrics(full).height();
    EXPECT_LE(cell, 48);
    EXPECT_GE(cell, 46) << "the banner font is the 48-pixel one";
    EXPECT_GT(cell, shortOne.Banner()->contentsRect().height()) << "not fitted to the height";

    const QFont narrow = longOne.Banner()->font();
    EXPECT_LT(narrow.pixelSize(), full.pixelSize());
    EXPECT_LE(QFontMetrics(narrow).horizontalAdvance(U8(kLong)),
              longOne.Banner()->contentsRect().width());
    for (CCheckCardDlg* dlg : {&shortOne, &longOne}) {
        dlg->show();
        QCoreApplication::processEvents();
    }
    SaveScreen(shortOne.grab().toImage(), "check_card_short_caption");
    SaveScreen(longOne.grab().toImage(), "check_card_long_caption");
}

TEST_F(CheckCardTest, EscapeAndCloseBoxEndWithTwoCentredOverTheOwner) {
    QWidget owner;
    owner.setGeometry(100, 80, 900, 700);
    owner.show();
    for (bool useEscape : {true, false}) {
        CCheckCardDlg dlg(&owner, ClientCardFor(18, 0), CardWrite{});
        QPoint centre;
        QTimer::singleShot(0, &dlg, [&] {
            centre = dlg.frameGeometry().center();
            if (useEscape) {
                QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QCoreApplication::sendEvent(&dlg, &esc);
            } else {
                dlg.close();
            }
        });
        EXPECT_EQ(dlg.exec(), 2) << useEscape;
        EXPECT_LE((centre - owner.frameGeometry().center()).manhattanLength(), 2) << useEscape;
    }
}

TEST_F(CheckCardTest, HostOpensOnlyForClientCardsAndCardOffCloses) {
    QWidget mainWindow;
    CCardDialogHost host(&mainWindow, *f.db, writer);
    for (int32_t type : {CARD_NONE, CARD_MASTER, CARD_OPERATOR, CARD_BLANK, CARD_EM_MARINE}) {
        host.OnCardChanged(Card(type)); // returns at once: no dialog to wait for
        EXPECT_EQ(host.OpenDialog(), nullptr) << type;
    }
    EXPECT_EQ(posted.Count(ID_REFRESH_PAGE), 0);

    // A client card taken off, then laid on again and followed by a master card: each time
    // a dialog opens, writes the locker, and closes when the card changes.
    for (int32_t then : {CARD_NONE, CARD_MASTER}) {
        bool seen = false;
        QTimer::singleShot(0, &mainWindow, [&] {
            seen = host.OpenDialog() != nullptr && host.OpenDialog()->isVisible();
            host.OnCardChanged(Card(then));
        });
        host.OnCardChanged(ClientCardFor(17, 1));
        EXPECT_TRUE(seen) << then;
        EXPECT_EQ(host.OpenDialog(), nullptr) << then;
        EXPECT_EQ(host.Depth(), 0) << then;
    }
    // The writes land (the second card may replace the first one's state before it is
    // written); the page is refreshed once a row is in the file, and the map follows it.
    EXPECT_TRUE(PumpUntil(
        [&] { return writer.PendingLockers().empty() && ModelBox(*f.db, 17).Status == 2; }));
    EXPECT_GE(posted.Count(ID_REFRESH_PAGE), 1);
    int status = -1, flags = -1;
    ASSERT_TRUE(ReadBox(f.lockerPath, 17, status, flags));
    EXPECT_EQ(status, 2);
}

TEST_F(CheckCardTest, SwappingClientCardsNeverNestsDialogs) {
    QWidget mainWindow;
    CCardDialogHost host(&mainWindow, *f.db, writer);
    constexpr int kSwaps = 100;
    int swaps = 0, maxDepth = 0, maxOpen = 0;
    QTimer timer;
    timer.setInterval(0);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        maxDepth = std::max(maxDepth, host.Depth());
        int open = 0;
        for (QWidget* w : QApplication::topLevelWidgets()) {
            open += qobject_cast<CCheckCardDlg*>(w) != nullptr && w->isVisible();
        }
        maxOpen = std::max(maxOpen, open);
        // Between a close and the end of that dialog's loop a tick finds none on show.
        if (host.OpenDialog() == nullptr) {
            return;
        }
        EXPECT_EQ(open, 1);
        if (swaps < kSwaps) {
            ++swaps;
            host.OnCardChanged(ClientCardFor(swaps % 2 ? 18 : 17, swaps % 2));
        } else {
            timer.stop();
            host.OnCardChanged(Card(CARD_NONE));
        }
    });
    timer.start();
    host.OnCardChanged(ClientCardFor(17, 0));
    EXPECT_EQ(swaps, kSwaps);
    EXPECT_EQ(maxDepth, 1);
    EXPECT_EQ(maxOpen, 1);
    EXPECT_EQ(host.Depth(), 0);
    EXPECT_EQ(host.OpenDialog(), nullptr);
    // The last card shown was locker 18's, occupied: the file and the map agree on it once
    // the writes have landed (a state replaced while it waited is never written).
    EXPECT_TRUE(PumpUntil(
        [&] { return writer.PendingLockers().empty() && ModelBox(*f.db, 18).Status == 2; }));
    EXPECT_GE(posted.Count(ID_REFRESH_PAGE), 2);
    EXPECT_LE(posted.Count(ID_REFRESH_PAGE), kSwaps + 1);
    int status = -1, flags = -1;
    ASSERT_TRUE(ReadBox(f.lockerPath, 18, status, flags));
    EXPECT_EQ(status, 2);
    ASSERT_TRUE(ReadBox(f.lockerPath, 17, status, flags));
    EXPECT_EQ(status, ModelBox(*f.db, 17).Status);
}

TEST_F(CheckCardTest, MainWindowGoingAwayWhileADialogIsOpen) {
    auto* mainWindow = new QWidget;
    auto* host = new CCardDialogHost(mainWindow, *f.db, writer);
    QPointer<QDialog> shown;
    QTimer::singleShot(0, [&] {
        shown = host->OpenDialog();
        delete mainWindow; // takes the host and the dialog with it
    });
    host->OnCardChanged(ClientCardFor(17, 1));
    EXPECT_TRUE(shown.isNull());
    for (QWidget* w : QApplication::topLevelWidgets()) {
        EXPECT_EQ(qobject_cast<CCheckCardDlg*>(w), nullptr);
    }
}

// Another program holds the file while a client card is laid: the dialog names the locker in
// its colours and says the write waits; the map keeps the state the file holds. Once the lock
// is let go the row lands, the dialog still open says so, and the map follows.
TEST_F(CheckCardTest, WhileTheFileIsHeldTheDialogSaysTheWriteWaitsThenSaved) {
    for (const char* mode : {"exclusive", "select"}) {
        LockerFixture held;
        ASSERT_TRUE(held.Make([](lockerdb::LockerDbMaker& m) {
            return m.AddSheet({1, "Зал", 1}) &&
                   m.AddBox(MakeBoxRow(17, 1, 100, 40, 60, 30, 0, 0x30, "Шкафчик 17"));
        })) << held.error;
        CLockerWriter heldWriter;
        ASSERT_TRUE(OpenWriter(heldWriter, held.lockerPath));
        QWidget mainWindow;
        CCardDialogHost host(&mainWindow, *held.db, heldWriter);
        LockHolder holder;
        ASSERT_TRUE(holder.Start(held.lockerPath, mode, 1500));
        const int refreshes = posted.Count(ID_REFRESH_PAGE);

        QString waiting, saved, banner;
        Box duringLock, afterRelease;
        int refreshesDuringLock = -1;
        WithDialog(host, ClientCardFor(17, 1), [&](CCheckCardDlg& dlg) {
            const QString write = Value(dlg, CCheckCardDlg::kWriteRow);
            if (waiting.isEmpty()) {
                if (write == U8("выполняется"))
                    return false;
                banner = dlg.Banner()->text();
                waiting = write;
                duringLock = ModelBox(*held.db, 17);
                refreshesDuringLock = posted.Count(ID_REFRESH_PAGE) - refreshes;
                holder.WaitReleased();
                return false;
            }
            if (write != U8("сохранено"))
                return false;
            saved = write;
            afterRelease = ModelBox(*held.db, 17);
            return true;
        });
        EXPECT_EQ(banner, U8("Шкафчик 17")) << mode;
        EXPECT_EQ(waiting, U8("ожидает: файл базы занят другой программой: станция ждёт, пока "
                              "он освободится (database is locked)"))
            << mode;
        EXPECT_EQ(duringLock.Status, 0) << mode;
        EXPECT_EQ(refreshesDuringLock, 0) << mode;
        EXPECT_EQ(saved, U8("сохранено")) << mode;
        EXPECT_EQ(afterRelease.Status, 2) << mode;
        EXPECT_EQ(posted.Count(ID_REFRESH_PAGE) - refreshes, 1) << mode;
        int status = -1, flags = -1;
        ASSERT_TRUE(ReadBox(held.lockerPath, 17, status, flags));
        EXPECT_EQ(status, 2) << mode;
    }
}

// What the file refuses, and a number two rows carry: the dialog tells why nothing was written,
// the banner still names the locker, and neither the map nor the file changes.
TEST_F(CheckCardTest, AWriteThatCannotBeMadeIsToldWithItsReason) {
    struct Case {
        const char* name;
        const char* setup; // run on the file after the map was loaded; empty for none
        const char* write;
    } cases[] = {
        {"refused",
         "CREATE TRIGGER Refuse BEFORE UPDATE ON Boxes BEGIN "
         "SELECT RAISE(ABORT, 'the office keeps this locker'); END;",
         "не выполнена: база отказала в записи: её правило не допускает это изменение; проверьте "
         "шкафчик в программе управления (the office keeps this locker)"},
        {"long reason",
         "CREATE TRIGGER Refuse BEFORE UPDATE ON Boxes BEGIN SELECT RAISE(ABORT, "
         "'шкафчик закреплён за администрацией клуба до конца месяца, обратитесь к старшему "
         "смены'); END;",
         "не выполнена: база отказала в записи: её правило не допускает это изменение; проверьте "
         "шкафчик в программе управления (шкафчик закреплён за администрацией клуба до конца "
         "месяца, обратитесь к старшему смены)"},
        {"removed", "DELETE FROM Boxes WHERE N = 17;",
         "не выполнена: шкафчика 17 больше нет в базе"},
    };
    for (const Case& c : cases) {
        LockerFixture bad;
        ASSERT_TRUE(bad.Make([&](lockerdb::LockerDbMaker& m) {
            return m.AddSheet({1, "Зал", 1}) &&
                   m.AddBox(MakeBoxRow(17, 1, 100, 40, 60, 30, 0, 0x30, "Шкафчик 17"));
        })) << bad.error;
        if (*c.setup) {
            lockerdb::LockerDbMaker maker;
            ASSERT_TRUE(maker.Create(bad.lockerPath) && maker.Exec(c.setup)) << c.name;
        }
        CLockerWriter badWriter;
        ASSERT_TRUE(OpenWriter(badWriter, bad.lockerPath));
        QWidget mainWindow;
        CCardDialogHost host(&mainWindow, *bad.db, badWriter);
        const int refreshes = posted.Count(ID_REFRESH_PAGE);
        QString write, banner;
        bool whole = false;
        WithDialog(host, ClientCardFor(17, 1, 2), [&](CCheckCardDlg& dlg) {
            write = Value(dlg, CCheckCardDlg::kWriteRow);
            banner = dlg.Banner()->text();
            // The reason shows whole in its cell: wrapped in the row, never cut.
            QTreeWidget* list = dlg.List();
            list->doItemsLayout(); // as the next paint lays them out
            const QRect cell = list->visualRect(list->model()->index(CCheckCardDlg::kWriteRow, 1));
            const QRect need =
                QFontMetrics(list->font())
                    .boundingRect(QRect(0, 0, cell.width() - 8, 10000), Qt::TextWordWrap, write);
            whole = need.height() <= cell.height() && cell.right() <= list->viewport()->width();
            return write.startsWith(U8("не выполнена"));
        });
        EXPECT_TRUE(whole) << c.name;
        EXPECT_EQ(write, U8(c.write)) << c.name;
        EXPECT_EQ(banner, U8("Шкафчик 17")) << c.name;
        EXPECT_EQ(ModelBox(*bad.db, 17).Status, 0) << c.name;
        EXPECT_EQ(ModelBox(*bad.db, 17).Flags, 0x30) << c.name;
        EXPECT_EQ(posted.Count(ID_REFRESH_PAGE), refreshes) << c.name;
        int status = -1, flags = -1;
        if (ReadBox(bad.lockerPath, 17, status, flags)) {
            EXPECT_EQ(status, 0) << c.name;
        }
    }
}

// The management program entered number 17 on two rows: the card writes both, each keeping its
// own Flags bits 4 and up, and the write row says how many rows it wrote.
TEST_F(CheckCardTest, ANumberOnTwoRowsIsWrittenToBothAndTheRowSaysSo) {
    LockerFixture twice;
    ASSERT_TRUE(twice.Make([&](lockerdb::LockerDbMaker& m) {
        return m.AddSheet({1, "Зал", 1}) &&
               m.AddBox(MakeBoxRow(17, 1, 100, 40, 60, 30, 0, 0x30, "Шкафчик 17")) &&
               m.AddBox(MakeBoxRow(17, 1, 200, 40, 60, 30, 0, 0x40, "Второй"));
    })) << twice.error;
    CLockerWriter writer;
    ASSERT_TRUE(OpenWriter(writer, twice.lockerPath));
    QWidget mainWindow;
    CCardDialogHost host(&mainWindow, *twice.db, writer);
    QString write;
    WithDialog(host, ClientCardFor(17, 1, 2), [&](CCheckCardDlg& dlg) {
        write = Value(dlg, CCheckCardDlg::kWriteRow);
        return write.startsWith(U8("сохранено"));
    });
    EXPECT_EQ(write, U8("сохранено в 2 строках: номер шкафчика есть в базе несколько раз"));
    EXPECT_EQ(::QueryInt(twice.lockerPath, "SELECT count(*) FROM Boxes WHERE N = 17 AND Status = "
                                           "2 AND Flags & 15 = 2;"),
              2);
    EXPECT_EQ(::QueryInt(twice.lockerPath, "SELECT sum(Flags & ~15) FROM Boxes WHERE N = 17;"),
              0x70);
}

TEST(ListText, RowOperationsOnATwoColumnList) {
    TestApp();
    QTreeWidget list;
    list.setColumnCount(2);
    EXPECT_EQ(InsertItemFromId(&list, 0, 149), 0);
    EXPECT_EQ(InsertItemFromId(&list, 5, 150), 1); // past the end: appended
    EXPECT_EQ(InsertItemFromId(&list, 0, 0x10000), -1);
    EXPECT_EQ(InsertItemFromId(&list, 2, 59999), 2); // no text for it: an empty row
    ASSERT_EQ(list.topLevelItemCount(), 3);
    EXPECT_EQ(list.topLevelItem(0)->text(0), U8("Занято шкафчиков"));
    EXPECT_EQ(list.topLevelItem(2)->text(0), QString());

    EXPECT_EQ(SetItemTextFromId(&list, 1, 147), 1);
    EXPECT_EQ(list.topLevelItem(1)->text(1), U8("Норма"));
    EXPECT_EQ(SetItemTextFromId(&list, 1, 0x10000), 0);
    EXPECT_EQ(list.topLevelItem(1)->text(1), U8("Норма"));
    EXPECT_EQ(SetItemTextFromId(&list, 7, 147), 0);

    SetItemNumber(&list, 0, 4294967295u);
    EXPECT_EQ(list.topLevelItem(0)->text(1), U8("4294967295"));
    SetItemNumber(&list, 9, 1); // no such row: nothing happens
}

} // namespace
