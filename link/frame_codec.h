#pragma once
// The adapter's frame format, both directions, as pure functions (no port, no side effects):
// payload, a checksum byte that makes the sum 0 modulo 256, the bytes 0xC0 and 0xDB escaped,
// then the end marker 0xC0. No start marker, no length field.
#include <cstdint>

namespace frame {

constexpr uint8_t kEnd = 0xC0;
constexpr uint8_t kEsc = 0xDB;
constexpr uint8_t kEscEnd = 0x01;    // 0xC0 is sent as DB 01 ...
constexpr uint8_t kEscEndAlt = 0xDC; // ... and DB DC is accepted as well
constexpr uint8_t kEscEsc = 0xDD;    // 0xDB is sent as DB DD
constexpr int kMaxFrame = 512;       // both the encoded frame area and the decoded reply area
constexpr int kPackLimit = 509;      // a byte is appended only while the frame is shorter

// Error ids are the station's message ids.
constexpr int kPackOverflow = 218;
constexpr int kUnknownEscape = 219;
constexpr int kUnpackOverflow = 220;

// Two's complement of the 8-bit sum: payload + checksum sum to 0.
uint8_t Checksum(const uint8_t* payload, int length);

// Whether a decoded reply (payload, checksum, end marker) sums to 0 without its marker. The
// link hands every reply on whatever this says; a mismatch is only traced.
bool ChecksumMatches(const uint8_t* decoded, int length);

// Encodes into `out` (512 bytes); the encoded length with the end marker (at most 511), or 0
// on overflow with *error = kPackOverflow. `escEnd` is the second byte of the 0xC0 escape.
int Pack(const uint8_t* payload, int length, uint8_t* out, int* error, uint8_t escEnd = kEscEnd);

// Decodes one delivery (end marker included) into `out` (512 bytes); every byte but an escape
// is copied, so the checksum and the final 0xC0 are part of the result. The decoded length;
// 0 for empty input, or 0 with *error = kUnknownEscape / kUnpackOverflow.
int Unpack(const uint8_t* raw, int length, uint8_t* out, int* error);

} // namespace frame
