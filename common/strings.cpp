#include "common/strings.h"

#include "common/text.h"
#include "res/string_table.h"

const char16_t* StringText(int id) {
    const char16_t* text = FindStringEntry(id);
    return text ? text : u"";
}

size_t LoadStringTo(int id, char16_t* buf, size_t cap) {
    return CopyText(buf, cap, StringText(id));
}
