#pragma once
// The write a client card's dialog reports on: asked of the writer by the card host when the
// card is shown, before the dialog exists, so the dialog only tells what became of it.
#include "cards/card_record.h"
#include "db/locker_model.h"
#include "db/locker_writer.h"

#include <cstdint>

class CLockerDb;
class CLockerWriter;

struct CardWrite {
    enum class Kind {
        NotChecked, // the card's state failed its check byte: nothing to write
        NotFound,   // no box of the loaded map has the card's number
        Duplicate,  // no longer asked: the writer counts the file's rows
        Submitted,  // handed to the writer as `request`
        Refused,    // the writer took nothing (not open, or the program is ending)
    };
    Kind kind = Kind::NotChecked;
    Box box;        // the locker as the loaded map has it (the first one with the number)
    int copies = 0; // boxes of the loaded map with the card's number
    uint64_t request = 0;
};

// Decodes the client card's locker state and, when it is valid and the loaded map has the
// locker, hands the state to the writer with what the map held for it. The writer builds the
// row from the file and decides from the file's rows whether the number is one locker. The
// model is not changed here: that waits for the row to be in the file.
CardWrite RequestCardWrite(const CLockerDb& db, CLockerWriter& writer, const CardRecord& card);

// Told of each write just before the writer is handed it, with the row as the loaded map
// held it when the card was read (the crash outbox keeps both), and of a write the writer
// then refused.
class CardWriteRecorder {
public:
    virtual ~CardWriteRecorder() = default;
    // May give the write its outbox ticket.
    virtual void Recording(LockerWrite& write, const Box& seen) = 0;
    virtual void NotTaken(const LockerWrite& write) = 0;
};
// One recorder for the run (nullptr: none); set before the first card.
void SetCardWriteRecorder(CardWriteRecorder* recorder);
