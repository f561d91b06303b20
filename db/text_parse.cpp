// The two text formats of the locker tables: card keys ("AA BB CC DD EE FF 00 11") and
// date-times ("2012-11-29 08:05:00"). Both read at fixed positions and never past the text.
#include "db/locker_db.h"

#include <cstddef>

namespace {

int HexDigit(char16_t c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    return -1;
}

// Length of `text`, but no more than `limit`: what lies beyond is never looked at.
template <typename Char> size_t BoundedLength(const Char* text, size_t limit) {
    size_t n = 0;
    if (text)
        while (n < limit && text[n] != 0)
            ++n;
    return n;
}

// `count` decimal digits at `at`; -1 when one of them is not a digit.
template <typename Char> int Digits(const Char* text, size_t at, size_t count) {
    int value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// The layout is ASCII at fixed places, so UTF-16 units and UTF-8 bytes read it alike: a text
// whose first 19 characters are not all ASCII fails either way.
template <typename Char> bool ParseDateTimeText(const Char* text, DateTime& out) {
    out = DateTime{};
    if (BoundedLength(text, 19) < 19)
        return false;
    struct Field {
        size_t at, count;
        char separator; // the character after the field; 0: none
    };
    static constexpr Field kFields[6] = {{0, 4, '-'},  {5, 2, '-'},  {8, 2, ' '},
                                         {11, 2, ':'}, {14, 2, ':'}, {17, 2, 0}};
    int values[6];
    for (int f = 0; f < 6; ++f) {
        const Field& field = kFields[f];
        values[f] = Digits(text, field.at, field.count);
        if (values[f] < 0 ||
            (field.separator && text[field.at + field.count] != Char(field.separator)))
            return false;
    }
    out.year = static_cast<uint16_t>(values[0]);
    out.month = static_cast<uint8_t>(values[1]); // two digits each
    out.day = static_cast<uint8_t>(values[2]);
    out.hour = static_cast<uint8_t>(values[3]);
    out.minute = static_cast<uint8_t>(values[4]);
    out.second = static_cast<uint8_t>(values[5]);
    return true;
}

} // namespace

void ParseKeyText(const char16_t* text, uint8_t key[8]) {
    for (int j = 0; j < 8; ++j)
        key[j] = 0;
    size_t len = BoundedLength(text, 23);
    for (size_t j = 0; j < 8 && 3 * j + 1 < len; ++j) {
        int high = HexDigit(text[3 * j]);
        int low = HexDigit(text[3 * j + 1]);
        if (high >= 0 && low >= 0) // a pair that is not two hex digits stays 0
            key[j] = static_cast<uint8_t>(high * 16 + low);
    }
}

bool ParseDateTime(const char16_t* text, DateTime& out) {
    return ParseDateTimeText(text, out);
}

bool ParseDateTime(const char* utf8, DateTime& out) {
    return ParseDateTimeText(utf8, out);
}
