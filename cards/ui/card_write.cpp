#include "cards/ui/card_write.h"

#include "cards/card_box_state.h"
#include "common/format.h"
#include "common/strings.h"
#include "common/trace.h"
#include "db/locker_db.h"
#include "db/locker_writer.h"
#include "db/write_order.h"
#include "res/string_ids.h"

#include <atomic>

namespace {

std::atomic<CardWriteRecorder*> g_recorder{nullptr};

void TraceLocker(const char16_t* format, int locker, int copies) {
    char16_t text[256];
    FormatTextArgs(text, std::size(text), format, {locker, copies});
    Trace(text);
}
} // namespace

CardWrite RequestCardWrite(const CLockerDb& db, CLockerWriter& writer, const CardRecord& card) {
    CardWrite out;
    const CardBoxState state = DecodeCardBoxState(card);
    if (card.type != CARD_CLIENT || !state.valid)
        return out;
    out.copies = db.FindLocker(state.locker, out.box);
    if (out.copies == 0) {
        out.kind = CardWrite::Kind::NotFound;
        TraceLocker(StringText(IDS_CHECK_WRITE_NOT_ON_MAP), state.locker, 0);
        return out;
    }
    // More boxes than one with the number may be one row shown on two pages (a sheet listed
    // twice): the writer counts the file's rows inside its transaction and refuses a number
    // that two rows carry. A waiting state's battery is kept by the writer itself.
    LockerWrite write = CardWriteFromPicture(&out.box, state.locker, state.occupied, state.battery);
    // The card's time in the order of every writer of the locker, at this desk and others.
    write.readAt = CardReadTimeNow();
    // Kept where a crash cannot take it before the writer (and any dialog) has it.
    CardWriteRecorder* recorder = g_recorder.load();
    if (recorder)
        recorder->Recording(write, out.box);
    out.request = writer.Submit(write);
    out.kind = out.request != 0 ? CardWrite::Kind::Submitted : CardWrite::Kind::Refused;
    if (recorder && out.request == 0)
        recorder->NotTaken(write);
    return out;
}

void SetCardWriteRecorder(CardWriteRecorder* recorder) {
    g_recorder.store(recorder);
}
