#include "common/format.h"
#include "common/text.h"

#include <gtest/gtest.h>

TEST(Format, ConversionsOfTheStringTable) {
    char16_t buf[64];
    FormatText(buf, 64, u"Ошибка %i открытия %s.", 5, u"/dev/ttyUSB0");
    EXPECT_EQ(std::u16string(buf), u"Ошибка 5 открытия /dev/ttyUSB0.");
    FormatText(buf, 64, u"%02i:%02i:%02i:%03i", 8, 5, 0, 7);
    EXPECT_EQ(std::u16string(buf), u"08:05:00:007");
    FormatText(buf, 64, u" [%04X] %i, %i", 0, 123, 12345);
    EXPECT_EQ(std::u16string(buf), u" [0000] 123, 12345");
    FormatText(buf, 64, u"%02X %02X ", 0x0A, 0xC0);
    EXPECT_EQ(std::u16string(buf), u"0A C0 ");
    FormatText(buf, 64, u"%i.%i.%i.%i", 2, 10, 0, 117);
    EXPECT_EQ(std::u16string(buf), u"2.10.0.117");
    // A text without %i ignores the code handed to it; a missing argument prints nothing.
    FormatText(buf, 64, u"ReadDataFromPort FINISHED", 13);
    EXPECT_EQ(std::u16string(buf), u"ReadDataFromPort FINISHED");
    FormatText(buf, 64, u"a%ib%sc");
    EXPECT_EQ(std::u16string(buf), u"abc");
    FormatText(buf, 64, u"%i%%", -42);
    EXPECT_EQ(std::u16string(buf), u"-42%");
}

TEST(Format, CutsToTheBufferAndTerminates) {
    char16_t buf[8];
    size_t n = FormatText(buf, 8, u"%s", u"0123456789");
    EXPECT_EQ(n, 7u);
    EXPECT_EQ(std::u16string(buf), u"0123456");
}

// A width of any number of digits pads to the buffer and no further, and costs no more than
// the buffer: the width never overflows.
TEST(Format, AbsurdWidthsFillTheBufferOnly) {
    const char16_t* formats[] = {u"%2147483648i", u"%99999999999i", u"%04294967297X",
                                 u"%99999999999999999999999u"};
    for (const char16_t* format : formats) {
        char16_t buf[16];
        size_t n = FormatText(buf, 16, format, 5);
        EXPECT_EQ(n, 15u) << Utf16ToUtf8(format);
        const char16_t pad = std::u16string_view(format).substr(0, 2) == u"%0" ? u'0' : u' ';
        EXPECT_EQ(std::u16string(buf), std::u16string(15, pad)) << Utf16ToUtf8(format);
    }
}

// Long paths and reasons, in UTF-16 and UTF-8 and beside numbers, come out whole.
TEST(Format, WholeKeepsLongTextsWhole) {
    const std::u16string path(5000, u'п');
    const std::string reason(3000, 'r');
    EXPECT_EQ(FormatWhole(u"%s: %s (%i)", {std::u16string_view(path), reason.c_str(), 123456789}),
              path + u": " + std::u16string(3000, u'r') + u" (123456789)");
    EXPECT_EQ(FormatWhole(u"%i%i%i", {-2147483647, -2147483647, -2147483647}),
              u"-2147483647-2147483647-2147483647");
}

TEST(Text, Utf8RoundTripAndCopyCuts) {
    std::u16string ru = u"Шкафчик не найден";
    EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(ru)), ru);
    char16_t buf[4];
    EXPECT_EQ(CopyText(buf, 4, u"abcdef"), 3u);
    EXPECT_EQ(std::u16string(buf), u"abc");
    EXPECT_EQ(AppendText(buf, 4, u"x"), 0u);
}
