#include "res/string_table.h"

const char16_t* FindStringEntry(int id) {
    // A hundred-odd entries, looked up when a text is shown or traced: a linear search is
    // cheaper than building anything.
    for (int i = 0; i < kStringTableSize; ++i)
        if (kStringTable[i].id == id)
            return kStringTable[i].text;
    return nullptr;
}
