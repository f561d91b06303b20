#pragma once
// The commands the station sends the adapter, written once for the station and the simulator.
// All but the identification request are framed; the adapter answers each framed command
// with a framed reply whose second byte is its status.
#include <cstddef>
#include <cstdint>

namespace adapter {

// "i", sent unframed; the adapter answers with its banner text, unframed too.
constexpr uint8_t kIdent = 0x69;

// Read the card on the adapter; the reply is 61, the status, the card kind and the card's bytes.
constexpr uint8_t kReadCard[4] = {0x61, 0x0B, 0x64, 0x03};

// The short commands of three bytes: the adapter answers each with 02 and a status.
constexpr size_t kShortLength = 3;
// A card the adapter read came (also sent once after the identification).
constexpr uint8_t kCardRead[kShortLength] = {0x02, 0x0E, 0x0A};
// After kCardRead was answered with success.
constexpr uint8_t kCardReadDone[kShortLength] = {0x02, 0x02, 0x00};
// Polling starts, or a card the adapter could not read came.
constexpr uint8_t kCardNotRead[kShortLength] = {0x02, 0x01, 0x00};
// Polling ends.
constexpr uint8_t kPollingEnds[kShortLength] = {0x02, 0x00, 0x00};

// The status byte of a reply that reports success.
constexpr uint8_t kStatusOk = 0xAA;

} // namespace adapter
