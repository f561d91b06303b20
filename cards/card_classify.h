#pragma once
// Turns the adapter's decoded reply to the read card command into a card record.
// The reply is what the command exchange hands back: the payload, then the checksum and the
// end marker 0xC0, its length counting both. Byte 1 is the status (0xAA success), byte 2 the
// kind (bit 0x20 the Em-Marine flag, the other bits the kind number), then the card bytes.
#include "cards/card_record.h"
#include "link/adapter_commands.h"

#include <cstddef>
#include <cstdint>

class KeyTableSource;
class COperatorList;

constexpr size_t kCardMessageSize = 512; // the link's message text, terminator included

constexpr uint8_t kReplyOk = adapter::kStatusOk;
constexpr uint8_t kEmMarineFlag = 0x20;

// Reply lengths each case needs: card bytes 3-34 (kind 2), 3-10 (kinds 1 and 3), 3-7
// (Em-Marine). A shorter reply is an unknown card: its missing bytes were never received.
constexpr int kReplyDataLength = 35;
constexpr int kReplyCodeLength = 11;
constexpr int kReplyEmMarineLength = 8;

// Fills `record` (reset to all zero first) from `reply`. On an adapter-reported failure the
// matching text goes into `message` (kCardMessageSize characters); a success writes no text,
// except the key source's error text when the keys cannot be read. True when a text was
// written (it may be empty when the string table has none).
//
// A card with data is tested against key 3 of the key table, asked of `keys` at every such
// read. A source that has no table to give (none was ever read) makes the card unknown,
// traced, so the master card is never taken for a client card; its message goes into
// `message` whenever the read was not whole.
// With no key source at all the master test is skipped (no card is master), so a missing
// database never turns a card with zero key bytes into the master card.
bool ClassifyCardReply(const uint8_t* reply, int length, KeyTableSource* keys,
                       const COperatorList& operators, CardRecord& record, char16_t* message);
