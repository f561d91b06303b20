#include "db/locker_words.h"

#include "common/text.h"
#include "db/locker_db.h"

namespace {

std::u16string Number(int32_t n) {
    const std::string text = std::to_string(n);
    return std::u16string(text.begin(), text.end());
}

// Lower case for the ASCII and Cyrillic letters lockers are named with.
char16_t Lower(char16_t c) {
    if (c >= u'A' && c <= u'Z')
        return static_cast<char16_t>(c + 32);
    if (c >= 0x0410 && c <= 0x042F)
        return static_cast<char16_t>(c + 32);
    if (c == 0x0401)
        return 0x0451;
    return c;
}

std::u16string_view Trimmed(std::u16string_view text) {
    while (!text.empty() && (text.front() == u' ' || text.front() == u'\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == u' ' || text.back() == u'\t'))
        text.remove_suffix(1);
    return text;
}

bool SameText(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    return true;
}

} // namespace

std::u16string LockerStatusName(int32_t status) {
    switch (status) {
    case 1:
        return u"свободен";
    case 2:
        return u"занят";
    default:
        return u"состояние " + Number(status);
    }
}

std::u16string LockerBatteryName(int64_t flags) {
    return LockerBatteryLow(flags) ? u"низкий заряд" : u"норма";
}

std::u16string LockerSpokenName(const Box& box) {
    std::u16string name = u"Шкафчик " + std::u16string(box.Caption, TextLength(box.Caption));
    name += u", " + LockerStatusName(box.Status);
    if (LockerBatteryLow(box.Flags))
        name += u", низкий заряд";
    return name;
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
            if (SameText(Trimmed(std::u16string_view(box.Caption, TextLength(box.Caption))),
                         caption)) {
                out = {sheet.info.id, static_cast<int>(i), box};
                return true;
            }
        }
    return false;
}
