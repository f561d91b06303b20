#include "res/ui/ui_text.h"

#include "res/string_table.h"

QString UiText(int id) {
    const char16_t* text = FindStringEntry(id);
    return text ? QString::fromUtf16(text) : QString();
}
