#include "common/strings.h"

#include "common/text.h"
#include "res/string_table.h"

const char16_t* StringText(int id) {
    // 71 entries: a linear look-up is cheaper than building anything.
    for (int i = 0; i < kStringTableSize; ++i)
        if (kStringTable[i].id == id)
            return kStringTable[i].text;
    return u"";
}

size_t LoadStringTo(int id, char16_t* buf, size_t cap) {
    return CopyText(buf, cap, StringText(id));
}
