// The UTF-8 <-> UTF-16 converter under its three error policies, and the device paths built
// on it, which must come back byte for byte.
#include "platform/utf_convert.h"

#ifndef _WIN32
#include "platform/posix/path_text.h"
#endif

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

using namespace platform::utf;

namespace {

constexpr char16_t kR = 0xFFFD;

std::string Hex(std::u16string_view s) {
    std::string out;
    char part[8];
    for (char16_t c : s) {
        std::snprintf(part, sizeof part, "%04X ", static_cast<unsigned>(c));
        out += part;
    }
    return out;
}

} // namespace

TEST(UtfConvert, Utf8ToUtf16UnderEachPolicy) {
    struct Case {
        const char* what;
        std::string in;
        std::u16string replaced;
        std::u16string kept;
        size_t goodPrefix; // bytes Stop takes before the first malformed part (npos: all)
    } cases[] = {
        {"ASCII", "COM3", u"COM3", u"COM3", std::string::npos},
        {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
         u"\u00E9\u20AC\U0001F600", u"\u00E9\u20AC\U0001F600", std::string::npos},
        {"largest character", "\xF4\x8F\xBF\xBF", u"\U0010FFFF", u"\U0010FFFF", std::string::npos},
        {"lead without its continuation swallows nothing",
         "\xC3"
         "A",
         {kR, u'A'},
         u"\xDCC3"
         u"A",
         0},
        {"overlong NUL does not cut the text",
         "a\xE0\x80\x80z",
         {u'a', kR, kR, kR, u'z'},
         u"a\xDCE0\xDC80\xDC80z",
         1},
        {"two-byte overlong", "\xC0\x80", {kR, kR}, u"\xDCC0\xDC80", 0},
        {"four-byte overlong",
         "\xF0\x8F\xBF\xBF",
         {kR, kR, kR, kR},
         u"\xDCF0\xDC8F\xDCBF\xDCBF",
         0},
        {"encoded surrogate", "\xED\xA0\x80", {kR, kR, kR}, u"\xDCED\xDCA0\xDC80", 0},
        {"past U+10FFFF", "\xF4\x90\x80\x80", {kR, kR, kR, kR}, u"\xDCF4\xDC90\xDC80\xDC80", 0},
        {"no lead byte after F4", "\xF5\x80", {kR, kR}, u"\xDCF5\xDC80", 0},
        {"truncated at the end: one part", "ab\xE2\x82", {u'a', u'b', kR}, u"ab\xDCE2\xDC82", 2},
        {"truncated four-byte before ASCII",
         "\xF0\x9F\x98"
         "x",
         {kR, u'x'},
         u"\xDCF0\xDC9F\xDC98x",
         0},
        {"stray continuation", "\x80", {kR}, u"\xDC80", 0},
        {"Latin-1 name", "/dev/port-\xE9", u"/dev/port-\xFFFD", u"/dev/port-\xDCE9", 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Hex(ToUtf16(c.in, OnError::Replace)), Hex(c.replaced));
        bool ok = false;
        EXPECT_EQ(Hex(ToUtf16(c.in, OnError::KeepBytes, &ok)), Hex(c.kept));
        EXPECT_TRUE(ok) << "every byte string has a form with its bytes kept";
        EXPECT_EQ(ToUtf8(c.kept, OnError::KeepBytes), c.in) << "the bytes come back";

        const std::u16string stopped = ToUtf16(c.in, OnError::Stop, &ok);
        EXPECT_EQ(ok, c.goodPrefix == std::string::npos);
        const size_t prefix = c.goodPrefix == std::string::npos ? c.in.size() : c.goodPrefix;
        EXPECT_EQ(Hex(stopped), Hex(ToUtf16(c.in.substr(0, prefix))));
    }
}

TEST(UtfConvert, Utf16ToUtf8UnderEachPolicy) {
    struct Case {
        const char* what;
        std::u16string in;
        std::string replaced;
        bool keepable; // KeepBytes has a byte form for it
        std::string kept;
    } cases[] = {
        {"pair", u"\U0001F600", "\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80"},
        {"lone high surrogate",
         u"a\xD800"
         u"b",
         "a\xEF\xBF\xBD"
         "b",
         false, "a"},
        {"pair reversed", u"\xDC00\xD800", "\xEF\xBF\xBD\xEF\xBF\xBD", false, ""},
        {"low surrogate that stands for a byte", u"x\xDCE9", "x\xEF\xBF\xBD", true, "x\xE9"},
        {"low surrogate below the bytes", u"x\xDC7F", "x\xEF\xBF\xBD", false, "x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ToUtf8(c.in, OnError::Replace), c.replaced);
        bool ok = true;
        EXPECT_EQ(ToUtf8(c.in, OnError::KeepBytes, &ok), c.kept);
        EXPECT_EQ(ok, c.keepable);
        const bool valid = ToUtf8(c.in, OnError::Replace) == ToUtf8(c.in, OnError::Stop, &ok);
        EXPECT_EQ(ok, valid);
    }
}

// Whatever bytes a path holds, they survive the trip through UTF-16.
TEST(UtfConvert, KeptBytesRoundTripForEveryByteString) {
    std::string every;
    for (int b = 1; b < 256; ++b)
        every.push_back(static_cast<char>(b));
    std::vector<std::string> inputs = {every};
    std::mt19937 random(2207);
    for (int i = 0; i < 2000; ++i) {
        // Bytes that start, continue, bound and break sequences, in any order.
        static const unsigned char kBytes[] = {0x41, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0,
                                               0xC2, 0xDF, 0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5};
        std::string s(random() % 12, '\0');
        for (char& ch : s)
            ch = static_cast<char>(kBytes[random() % sizeof kBytes]);
        inputs.push_back(s);
    }
    for (const std::string& s : inputs) {
        const std::u16string wide = ToUtf16(s, OnError::KeepBytes);
        bool ok = false;
        ASSERT_EQ(ToUtf8(wide, OnError::KeepBytes, &ok), s);
        ASSERT_TRUE(ok);
    }
}

// Fixed buffers take whole characters only and say when the next one did not fit.
TEST(UtfConvert, FixedBuffersNeverSplitACharacter) {
    const std::u16string text = u"a\u00E9\U0001F600";
    struct Case {
        size_t cap;
        std::string out;
        bool full;
    } cases[] = {{0, "", true},
                 {2, "a", true},
                 {3, "a\xC3\xA9", true},
                 {6, "a\xC3\xA9", true},
                 {7, "a\xC3\xA9\xF0\x9F\x98\x80", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cap);
        char out[8] = {};
        const Converted r = ToUtf8(text, out, c.cap);
        EXPECT_EQ(std::string(out, r.written), c.out);
        EXPECT_EQ(r.full, c.full);
        EXPECT_TRUE(r.ok);
    }
    char16_t wide[2] = {};
    Converted r = ToUtf16("\xF0\x9F\x98\x80", wide, 1);
    EXPECT_EQ(r.written, 0u);
    EXPECT_EQ(r.read, 0u);
    EXPECT_TRUE(r.full);
    r = ToUtf16("\xF0\x9F\x98\x80", wide, 2);
    EXPECT_EQ(std::u16string(wide, r.written), u"\U0001F600");
}

#ifndef _WIN32
// A device path the system listed reaches open() as the same bytes, however long they
// are allowed to be.
TEST(DevicePath, BytesComeBackWholeOrNotAtAll) {
    struct Case {
        std::string bytes;
        size_t cap;
        int code;
    } cases[] = {
        {"/dev/ttyUSB0", 64, 0},
        {"/dev/serial/by-id/usb-\xC3"
         "A",
         64, 0},
        {"/dev/x\xE0\x80\x80y", 64, 0},
        {"/dev/port-\xE9", 64, 0},
        {"/dev/ttyUSB0", 12, ENAMETOOLONG}, // no room for the terminator
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        const std::u16string wide = platform::PathFromUtf8(c.bytes);
        std::string out(c.cap, 'x');
        EXPECT_EQ(platform::PathToBytes(wide.c_str(), out.data(), c.cap), c.code);
        if (c.code == 0) {
            EXPECT_EQ(std::string(out.c_str()), c.bytes);
        }
    }
    char out[16];
    EXPECT_EQ(platform::PathToBytes(u"/dev/\xD800", out, sizeof out), EILSEQ)
        << "a surrogate that stands for no byte opens no other device";
    EXPECT_EQ(platform::PathToBytes(nullptr, out, sizeof out), 0);
    EXPECT_STREQ(out, "");
}
#endif
