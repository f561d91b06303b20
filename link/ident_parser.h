#pragma once
// The adapter's answer to "i": plain text that holds the banner "The KX22" and may hold
// "S/N:" and "Software version: ", each followed by a decimal number. Pure: no port.
#include <cstdint>

struct Identification {
    bool found = false;     // the banner is in the first 254 characters
    char reply[255] = {};   // the first 254 characters of the answer
    char model[255] = {};   // "The KX22" when found
    char serial[255] = {};  // decimal, leading zeros gone; empty without "S/N:"
    char version[255] = {}; // the first run of digits after "Software version: "
};

// `text` of `length` bytes, cut at a zero byte.
void ParseIdentText(const uint8_t* text, int length, Identification& out);
