#include "db/locker_words.h"

#include "common/format.h"
#include "common/strings.h"
#include "common/text.h"
#include "db/locker_db.h"
#include "res/string_ids.h"

namespace {

// The table's text `id` with its places filled.
template <typename... Args> std::u16string Formatted(int id, Args... args) {
    char16_t text[256];
    FormatText(text, 256, StringText(id), args...);
    return text;
}

std::u16string_view Trimmed(std::u16string_view text) {
    while (!text.empty() && (text.front() == u' ' || text.front() == u'\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == u' ' || text.back() == u'\t'))
        text.remove_suffix(1);
    return text;
}

} // namespace

std::u16string LockerStatusName(int32_t status) {
    switch (status) {
    case 0:
        return StringText(IDS_LOCKER_STATUS_UNKNOWN);
    case 1:
        return StringText(IDS_LOCKER_FREE);
    case 2:
        return StringText(IDS_LOCKER_TAKEN);
    case 16:
        return StringText(IDS_LOCKER_STATUS_BLOCKED);
    case 32:
        return StringText(IDS_LOCKER_STATUS_SERVICE);
    default:
        return Formatted(IDS_LOCKER_STATUS, status);
    }
}

char16_t FoldCaptionLetter(char16_t c) {
    if (c >= u'A' && c <= u'Z')
        c = static_cast<char16_t>(c + 32);
    else if (c >= 0x0410 && c <= 0x042F)
        c = static_cast<char16_t>(c + 32);
    else if (c == 0x0401)
        c = 0x0451;
    // A Cyrillic small letter that has a Latin twin in its capital or small form.
    switch (c) {
    case 0x0430:
        return u'a';
    case 0x0432:
        return u'b';
    case 0x0435:
        return u'e';
    case 0x043A:
        return u'k';
    case 0x043C:
        return u'm';
    case 0x043D:
        return u'h';
    case 0x043E:
        return u'o';
    case 0x0440:
        return u'p';
    case 0x0441:
        return u'c';
    case 0x0442:
        return u't';
    case 0x0445:
        return u'x';
    default:
        return c;
    }
}

bool SameCaption(std::u16string_view a, std::u16string_view b) {
    a = Trimmed(a);
    b = Trimmed(b);
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldCaptionLetter(a[i]) != FoldCaptionLetter(b[i]))
            return false;
    return true;
}

std::u16string LockerBatteryName(int64_t flags) {
    return StringText(LockerBatteryLow(flags) ? IDS_LOCKER_BATTERY_LOW : IDS_LOCKER_BATTERY_OK);
}

std::u16string LockerSpokenName(const Box& box) {
    // A view into `box`, not a copy; it is used only while `box` is alive.
    const std::u16string_view caption(box.Caption, TextLength(box.Caption));
    // The temporary status name lives until this whole return expression is done; a view of it
    // kept in a variable beforehand would dangle.
    return Formatted(LockerBatteryLow(box.Flags) ? IDS_LOCKER_SPOKEN_LOW : IDS_LOCKER_SPOKEN,
                     caption, std::u16string_view(LockerStatusName(box.Status)));
}

bool FindLockerByNumber(const CLockerDb& db, int32_t number, LockerPlace& out) {
    for (const Sheet& sheet : db.Sheets())
        for (size_t i = 0; i < sheet.boxes.size(); ++i)
            if (sheet.boxes[i].N == number) {
                out = {sheet.info.id, static_cast<int>(i), sheet.boxes[i]};
                return true;
            }
    return false;
}

bool FindLockerByCaption(const CLockerDb& db, std::u16string_view caption, LockerPlace& out) {
    caption = Trimmed(caption);
    if (caption.empty())
        return false;
    for (const Sheet& sheet : db.Sheets())
        for (size_t i = 0; i < sheet.boxes.size(); ++i) {
            const Box& box = sheet.boxes[i];
            if (SameCaption(std::u16string_view(box.Caption, TextLength(box.Caption)), caption)) {
                out = {sheet.info.id, static_cast<int>(i), box};
                return true;
            }
        }
    return false;
}
