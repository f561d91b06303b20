#include "link/ident_parser.h"

#include <cstdio>
#include <cstring>

namespace {

// The first run of digits from `from` on, as an unsigned 32-bit number (wrapping like the
// adapter's counter would), in decimal; "0" when there is no digit.
void ReadNumber(const char* from, char* out, size_t cap) {
    while (*from && (*from < '0' || *from > '9'))
        ++from;
    uint32_t value = 0;
    while (*from >= '0' && *from <= '9')
        value = value * 10u + static_cast<uint32_t>(*from++ - '0');
    std::snprintf(out, cap, "%u", value);
}

} // namespace

void ParseIdentText(const uint8_t* text, int length, Identification& out) {
    out = Identification{};
    int n = 0;
    while (n < length && n < 254 && text[n] != 0) {
        out.reply[n] = static_cast<char>(text[n]);
        ++n;
    }
    out.reply[n] = 0;
    if (!std::strstr(out.reply, "The KX22"))
        return;
    out.found = true;
    std::snprintf(out.model, sizeof out.model, "%s", "The KX22");
    // The reply is terminated within its 255 bytes, so 4 or 18 characters past a match land
    // at most on the terminator.
    if (const char* sn = std::strstr(out.reply, "S/N:"))
        ReadNumber(sn + 4, out.serial, sizeof out.serial);
    if (const char* ver = std::strstr(out.reply, "Software version: "))
        ReadNumber(ver + 18, out.version, sizeof out.version);
}
