#pragma once
// The text cells of a traffic monitor row.
#include <cstdint>
#include <string>

constexpr int kMonitorRows = 16;       // the list never holds more rows
constexpr int kMonitorHexBytes = 170;  // bytes shown in hexadecimal: 510 characters
constexpr int kMonitorTextChars = 511; // characters of the text column

// Line feed and carriage return as "\n" and "\r", 0x20-0x7F as they are, others as '.'.
std::u16string MonitorText(const uint8_t* data, int length);
// "%02X " for each of the first 170 bytes.
std::u16string MonitorHex(const uint8_t* data, int length);
