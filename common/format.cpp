#include "common/format.h"

#include "common/text.h"

namespace {

// Padding past any buffer the station formats into is never seen; a width read from a text
// stops growing here instead of overflowing.
constexpr int kMaxWidth = 0xFFFF;

struct Writer {
    char16_t* out;
    size_t cap;
    size_t len = 0;
    void Put(char16_t c) {
        if (len + 1 < cap)
            out[len++] = c;
    }
};

void PutNumber(Writer& w, long long value, unsigned base, bool upper, bool unsignedConv,
               bool zeroPad, int width) {
    char16_t digits[32];
    int n = 0;
    bool negative = false;
    unsigned long long v;
    if (unsignedConv) {
        v = static_cast<unsigned long long>(value) & 0xFFFFFFFFull; // as the 32-bit DWORD it is
        if (value < 0 && base == 10)
            v = static_cast<unsigned long long>(static_cast<unsigned>(value));
    } else if (value < 0) {
        negative = true;
        v = static_cast<unsigned long long>(-(value + 1)) + 1;
    } else {
        v = static_cast<unsigned long long>(value);
    }
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    do {
        digits[n++] = static_cast<char16_t>(set[v % base]);
        v /= base;
    } while (v && n < 31);
    int total = n + (negative ? 1 : 0);
    if (!zeroPad)
        for (int i = total; i < width; ++i)
            w.Put(u' ');
    if (negative)
        w.Put(u'-');
    if (zeroPad)
        for (int i = total; i < width; ++i)
            w.Put(u'0');
    while (n > 0)
        w.Put(digits[--n]);
}

} // namespace

size_t FormatTextArgs(char16_t* out, size_t cap, std::u16string_view format,
                      std::initializer_list<FormatArg> args) {
    if (!out || cap == 0)
        return 0;
    Writer w{out, cap};
    auto next = args.begin();
    for (size_t i = 0; i < format.size(); ++i) {
        char16_t c = format[i];
        if (c != u'%' || i + 1 >= format.size()) {
            w.Put(c);
            continue;
        }
        size_t j = i + 1;
        if (format[j] == u'%') {
            w.Put(u'%');
            i = j;
            continue;
        }
        bool zeroPad = false;
        int width = 0;
        if (format[j] == u'0') {
            zeroPad = true;
            ++j;
        }
        while (j < format.size() && format[j] >= u'0' && format[j] <= u'9') {
            width = width * 10 + (format[j++] - u'0');
            if (width > kMaxWidth)
                width = kMaxWidth;
        }
        if (j >= format.size()) {
            w.Put(c);
            continue;
        }
        char16_t conv = format[j];
        i = j;
        const FormatArg* arg = next != args.end() ? &*next++ : nullptr;
        if (!arg)
            continue;
        switch (conv) {
        case u'i':
        case u'd':
        case u'u':
        case u'x':
        case u'X':
            if (arg->kind == FormatArg::Int)
                PutNumber(w, arg->number, (conv == u'x' || conv == u'X') ? 16 : 10, conv == u'X',
                          conv == u'u' || conv == u'x' || conv == u'X', zeroPad, width);
            break;
        case u's':
            if (arg->kind == FormatArg::Text16) {
                for (char16_t ch : arg->text16)
                    w.Put(ch);
            } else if (arg->kind == FormatArg::Text8) {
                for (char16_t ch : Utf8ToUtf16(arg->text8))
                    w.Put(ch);
            }
            break;
        default:
            break;
        }
    }
    out[w.len] = 0;
    return w.len;
}

std::u16string FormatWhole(std::u16string_view format, std::initializer_list<FormatArg> args) {
    size_t room = format.size() + 64; // a number or two
    for (const FormatArg& a : args)
        room += a.text16.size() + a.text8.size(); // UTF-8 never takes more UTF-16 units than bytes
    std::u16string text(room, u'\0');
    text.resize(FormatTextArgs(text.data(), text.size(), format, args));
    return text;
}
