/*
 * Decides whether a card's state may overwrite a locker's row, and keeps the desks' own record
 * that the decision rests on. AttachOrderRecord comes first on a connection: it creates the record
 * file and attaches it as desks. Then, in one transaction, ReadDeskRecord supplies the record,
 * DecideOrder weighs it against the row and the card, and WriteDeskRecord stores the record it
 * returns. DecideOrder itself touches no database. GiveWayReason turns its result into text.
 */
#include "db/write_order.h"

#include "common/format.h"
#include "common/strings.h"
#include "db/locker_words.h"
#include "db/locker_writer.h"
#include "db/sqlite_call.h"
#include "res/string_ids.h"

#include <chrono>

namespace {

// StatusAt and BatteryAt may be NULL, which marks a part that no desk read accounts for. There is
// no schema prefix because MakeRecordFile creates the table in the main file of its own
// connection.
constexpr char16_t kTable[] =
    u"CREATE TABLE IF NOT EXISTS LastDeskWrites (Locker INTEGER PRIMARY KEY, StatusAt INTEGER, "
    u"StatusDesk TEXT NOT NULL DEFAULT '', BatteryAt INTEGER, Status INTEGER NOT NULL, Flags "
    u"INTEGER NOT NULL);";
constexpr char16_t kRead[] = u"SELECT StatusAt, StatusDesk, BatteryAt, Status, Flags FROM "
                             u"desks.LastDeskWrites WHERE Locker = ?1;";
// REPLACE swaps the whole row, so a time left unbound becomes NULL instead of keeping the old
// value.
constexpr char16_t kWrite[] =
    u"INSERT OR REPLACE INTO desks.LastDeskWrites (Locker, StatusAt, StatusDesk, BatteryAt, "
    u"Status, Flags) VALUES (?1, ?2, ?3, ?4, ?5, ?6);";
constexpr int kBusyMs = 2000;

void BindText(sqlite3_stmt* st, int i, std::u16string_view text) {
    sqlite3_bind_text16(st, i, text.data(), static_cast<int>(text.size() * sizeof(char16_t)),
                        SQLITE_TRANSIENT);
}

// The text encoding of the file `db` has open ("UTF-8", "UTF-16le", ...).
std::string EncodingOf(sqlite3* db) {
    std::string encoding = "UTF-8";
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA main.encoding;", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
        encoding = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    return encoding;
}

// Made by a connection of its own: the writing connection must never create a file, and
// an attached file is opened with its flags. An attached file must have the text encoding of
// the main one; a new file takes it before its first table.
bool MakeRecordFile(const std::u16string& path, const std::string& encoding,
                    std::u16string& error) {
    sqlite3* db = nullptr;
    if (!OpenFile(path.c_str(), kBusyMs, db, error))
        return false;
    const std::string pragma = "PRAGMA encoding = '" + encoding + "';";
    const bool ok = sqlite3_exec(db, pragma.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK &&
                    RunStatement(db, kTable) == SQLITE_OK;
    if (!ok)
        error = LibraryMessage(db);
    sqlite3_close_v2(db);
    return ok;
}

// a read at (aAt, aDesk) is no older than one at (bAt, bDesk)
bool NoOlder(int64_t aAt, const std::u16string& aDesk, int64_t bAt, const std::u16string& bDesk) {
    // At equal times the desk name decides, so with reads at 1000 by A and B, B stays whichever is
    // written first. A read also passes against itself, so a repeated write lands.
    return aAt > bAt || (aAt == bAt && aDesk >= bDesk);
}

} // namespace

std::u16string OrderRecordPathFor(std::u16string_view lockerPath) {
    std::u16string path(lockerPath);
    path += u".desk-order";
    return path;
}

int64_t CardReadTimeNow() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

bool AttachOrderRecord(sqlite3* db, std::u16string_view lockerPath, std::u16string& error) {
    const std::u16string path = OrderRecordPathFor(lockerPath);
    // The encoding is one of the library's own names, never outside text.
    if (!MakeRecordFile(path, EncodingOf(db), error))
        return false;
    Statement st;
    // The name must match kOrderSchema and the prefix in kRead and kWrite. A second attach on the
    // same connection fails because the name is taken.
    int rc = st.Prepare(db, u"ATTACH DATABASE ?1 AS desks;");
    if (rc == SQLITE_OK) {
        BindText(st.get(), 1, path);
        rc = st.Step();
        rc = rc == SQLITE_DONE ? st.Finalize() : rc;
    }
    if (rc != SQLITE_OK && rc != SQLITE_DONE) {
        error = LibraryMessage(db);
        return false;
    }
    return true;
}

OrderDecision DecideOrder(int32_t rowStatus, int64_t rowFlags, const DeskRecord& r,
                          const OrderedWrite& w, bool ordered) {
    OrderDecision d;
    // The record explains the row only while both hold the same Status. If a desk left 2 and the
    // row now holds 1, the change came from elsewhere and the stored read time says nothing about
    // it.
    const bool statusExplained = r.present && r.statusByDesk && r.Status == rowStatus;
    // Only bits 0-3 count: 0x31 in the record still explains a row with 0x21.
    const bool batteryExplained =
        r.present && r.batteryByDesk && (r.Flags & 0xF) == (rowFlags & 0xF);

    if (!ordered) {
        d.statusLands = true;
    } else if (statusExplained) {
        d.statusLands = NoOlder(w.readAt, w.desk, r.statusAt, r.desk);
        d.statusWay = d.statusLands ? GiveWay::None : GiveWay::NewerCard;
    } else {
        // With 1 seen at card time and 3 in the row now, the card gives way; without a known seen
        // value it lands.
        d.statusLands = !w.seenKnown || w.seenStatus == rowStatus;
        d.statusWay = d.statusLands ? GiveWay::None : GiveWay::Office;
    }

    // A zero battery is no report: it neither lands nor gives way.
    if (w.battery != 0) {
        if (!ordered) {
            d.batteryLands = true;
        } else if (batteryExplained) {
            d.batteryLands = w.batteryAt >= r.batteryAt;
            d.batteryWay = d.batteryLands ? GiveWay::None : GiveWay::NewerCard;
        } else {
            d.batteryLands = !w.seenKnown || (w.batterySeenFlags & 0xF) == (rowFlags & 0xF);
            d.batteryWay = d.batteryLands ? GiveWay::None : GiveWay::Office;
        }
    }

    // A part the row already holds gives nothing away.
    if (!d.statusLands && rowStatus == w.Status)
        d.statusWay = GiveWay::None;
    if (!d.batteryLands && (rowFlags & 0xF) == (w.battery & 0xF))
        d.batteryWay = GiveWay::None;

    d.Status = d.statusLands ? w.Status : rowStatus;
    d.Flags = CombineFlags(rowFlags, d.batteryLands ? w.battery : 0);
    d.rowChanges = d.Status != rowStatus || d.Flags != rowFlags || d.statusLands;

    d.record.present = true;
    if (d.statusLands) {
        d.record.statusByDesk = true;
        d.record.statusAt = w.readAt;
        d.record.desk = w.desk;
    } else if (statusExplained) {
        // The older read keeps its credit, so the next card is still measured against its time. If
        // neither branch applies, statusByDesk stays false.
        d.record.statusByDesk = true;
        d.record.statusAt = r.statusAt;
        d.record.desk = r.desk;
    }
    if (d.batteryLands) {
        d.record.batteryByDesk = true;
        d.record.batteryAt = w.batteryAt;
    } else if (batteryExplained) {
        d.record.batteryByDesk = true;
        d.record.batteryAt = r.batteryAt;
    }
    // The next call compares these copies with the row to notice a change made outside the desks.
    d.record.Status = d.Status;
    d.record.Flags = d.Flags;
    return d;
}

// A locker without a record is no error: the result is SQLITE_OK with present false.
int ReadDeskRecord(sqlite3* db, int32_t locker, DeskRecord& out) {
    out = {};
    Statement st;
    int rc = st.Prepare(db, kRead);
    if (rc != SQLITE_OK)
        return rc;
    sqlite3_bind_int(st.get(), 1, locker);
    rc = st.Step();
    if (rc == SQLITE_ROW) {
        out.present = true;
        // A NULL reads as 0 through sqlite3_column_int64, so the column type is what tells a
        // missing time from a stored 0.
        out.statusByDesk = sqlite3_column_type(st.get(), 0) != SQLITE_NULL;
        out.statusAt = sqlite3_column_int64(st.get(), 0);
        out.desk = std::u16string(ColumnText(st.get(), 1));
        out.batteryByDesk = sqlite3_column_type(st.get(), 2) != SQLITE_NULL;
        out.batteryAt = sqlite3_column_int64(st.get(), 2);
        out.Status = sqlite3_column_int(st.get(), 3);
        out.Flags = sqlite3_column_int64(st.get(), 4);
        rc = st.Step();
    }
    return rc == SQLITE_DONE ? st.Finalize() : rc;
}

int WriteDeskRecord(sqlite3* db, int32_t locker, const DeskRecord& r) {
    Statement st;
    int rc = st.Prepare(db, kWrite);
    if (rc != SQLITE_OK)
        return rc;
    sqlite3_bind_int(st.get(), 1, locker);
    // An unbound parameter is stored as NULL, which ReadDeskRecord turns back into false.
    if (r.statusByDesk)
        sqlite3_bind_int64(st.get(), 2, r.statusAt);
    BindText(st.get(), 3, r.desk);
    if (r.batteryByDesk)
        sqlite3_bind_int64(st.get(), 4, r.batteryAt);
    sqlite3_bind_int(st.get(), 5, r.Status);
    sqlite3_bind_int64(st.get(), 6, r.Flags);
    rc = st.Step();
    return rc == SQLITE_DONE ? st.Finalize() : rc;
}

std::u16string RowNowText(int32_t status, int64_t flags) {
    char16_t text[256];
    FormatTextArgs(text, std::size(text), StringText(IDS_WRITE_ROW_NOW),
                   {std::u16string_view(LockerStatusName(status)),
                    std::u16string_view(LockerBatteryName(flags)), status,
                    static_cast<long long>(flags)});
    return text;
}

// Status comes first, then battery, and the row's state follows only if a part gave way. That
// state is the one after the write, so the text holds once the write is done.
std::u16string GiveWayReason(const OrderDecision& d) {
    std::u16string text;
    auto add = [&](int id) {
        if (!text.empty())
            text += u"; ";
        text += StringText(id);
    };
    if (d.statusWay == GiveWay::Office)
        add(IDS_WRITE_YIELD_STATUS_OFFICE);
    else if (d.statusWay == GiveWay::NewerCard)
        add(IDS_WRITE_YIELD_STATUS_NEWER);
    if (d.batteryWay == GiveWay::Office)
        add(IDS_WRITE_YIELD_BATTERY_OFFICE);
    else if (d.batteryWay == GiveWay::NewerCard)
        add(IDS_WRITE_YIELD_BATTERY_NEWER);
    if (text.empty())
        return text;
    return text + u"; " + RowNowText(d.Status, d.Flags);
}
