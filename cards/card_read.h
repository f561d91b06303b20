#pragma once
// The card read: one exchange with the adapter, its reply turned into a card record.
#include "common/card_record.h"

class CPort;

// The body of CPort::scReadDataFromCard, handed to CPort::SetCardReadProc. Polling thread
// only; `record` arrives zero-filled, `message` has 512 chars (or is null). False when the
// adapter's reply failed its checksum: the record then says nothing about the card.
bool ReadDataFromCard(CPort& port, CardRecord& record, char16_t* message);
