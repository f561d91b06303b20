// The identification answer comes from whatever sits on a port: any bytes parse into
// terminated texts of the right length, numbers as plain decimal digits.
#include "link/ident_parser.h"

#include <cstdlib>
#include <cstring>

namespace {
bool Decimal(const char* s) {
    for (; *s; ++s)
        if (*s < '0' || *s > '9')
            return false;
    return true;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Identification id;
    ParseIdentText(data, static_cast<int>(size > 100000 ? 100000 : size), id);
    if (std::strlen(id.reply) > 254 || !Decimal(id.serial) || !Decimal(id.version) ||
        std::strlen(id.serial) > 10 || std::strlen(id.version) > 10)
        std::abort();
    if (id.found != (std::strstr(id.reply, "The KX22") != nullptr))
        std::abort();
    if (!id.found && (id.serial[0] || id.version[0] || id.model[0]))
        std::abort();
    return 0;
}
