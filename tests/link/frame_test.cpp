// The frame codec and the identification parser, as pure functions and through CPort.
#include "common/strings.h"
#include "link/frame_codec.h"
#include "link/ident_parser.h"
#include "link/monitor_mask.h"
#include "link/port.h"
#include "trace_capture.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

namespace {

Bytes Pack(const Bytes& payload, int* error = nullptr) {
    uint8_t out[frame::kMaxFrame];
    int e = 0;
    int n = frame::Pack(payload.data(), static_cast<int>(payload.size()), out, &e);
    if (error)
        *error = e;
    return Bytes(out, out + n);
}

Bytes Unpack(const Bytes& raw, int* error = nullptr) {
    uint8_t out[frame::kMaxFrame];
    int e = 0;
    int n = frame::Unpack(raw.data(), static_cast<int>(raw.size()), out, &e);
    if (error)
        *error = e;
    return Bytes(out, out + n);
}

// `count` bytes that need no escape, the last chosen so that the checksum is `check`.
Bytes PlainPayload(int count, int check = -1) {
    Bytes p(static_cast<size_t>(count), 0x01);
    if (check >= 0) {
        uint8_t sum = 0;
        for (int i = 0; i < count - 1; ++i)
            sum = static_cast<uint8_t>(sum + p[static_cast<size_t>(i)]);
        p.back() = static_cast<uint8_t>(-(check + sum)); // sum + last + check == 0
    }
    return p;
}

} // namespace

TEST(FrameCodec, PacksTheWireForm) {
    struct Case {
        Bytes payload, wire;
    } cases[] = {
        {{0x02, 0x0E, 0x0A}, {0x02, 0x0E, 0x0A, 0xE6, 0xC0}},
        {{0x02, 0x01, 0x00}, {0x02, 0x01, 0x00, 0xFD, 0xC0}},
        {{0x61, 0x0B, 0x64, 0x03}, {0x61, 0x0B, 0x64, 0x03, 0x2D, 0xC0}},
        {{0x40}, {0x40, 0xDB, 0x01, 0xC0}}, // the checksum 0xC0 is escaped
        {{0xDB, 0x00}, {0xDB, 0xDD, 0x00, 0x25, 0xC0}},
        {{0xC0}, {0xDB, 0x01, 0x40, 0xC0}},
        {{}, {0x00, 0xC0}},
    };
    for (const Case& c : cases) {
        int error = -1;
        EXPECT_EQ(Pack(c.payload, &error), c.wire);
        EXPECT_EQ(error, 0);
    }
}

TEST(FrameCodec, PackStopsAtTheFrameArea) {
    int error = 0;
    EXPECT_EQ(Pack(PlainPayload(508), &error).size(), 510u);
    const Bytes escapedCheck = PlainPayload(508, 0xC0);
    ASSERT_EQ(frame::Checksum(escapedCheck.data(), 508), 0xC0);
    EXPECT_EQ(Pack(escapedCheck, &error).size(), 511u);
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(Pack(PlainPayload(509), &error).empty());
    EXPECT_EQ(error, frame::kPackOverflow);
}

TEST(FrameCodec, UnpacksEscapesAndRejectsUnknownOnes) {
    struct Case {
        Bytes raw, decoded;
        int error;
    } cases[] = {
        {{0xDB, 0x01}, {0xC0}, 0},
        {{0xDB, 0xDC}, {0xC0}, 0},
        {{0xDB, 0xDD}, {0xDB}, 0},
        {{0x02, 0xAA, 0x54, 0xC0}, {0x02, 0xAA, 0x54, 0xC0}, 0}, // checksum and marker kept
        {{}, {}, 0},
        {{0x02, 0xDB, 0x02, 0xC0}, {}, frame::kUnknownEscape},
        {{0x02, 0xDB}, {}, frame::kUnknownEscape}, // a trailing escape
    };
    for (const Case& c : cases) {
        int error = -1;
        EXPECT_EQ(Unpack(c.raw, &error), c.decoded);
        EXPECT_EQ(error, c.error);
    }
    int error = 0;
    EXPECT_EQ(Unpack(Bytes(512, 0x01), &error).size(), 512u);
    EXPECT_TRUE(Unpack(Bytes(513, 0x01), &error).empty());
    EXPECT_EQ(error, frame::kUnpackOverflow);
}

// Through the link object a codec error is a fatal link error: counted, traced, and both
// worker threads are asked to end.
TEST(FrameCodec, PortRaisesCodecErrorsAsFatalLinkErrors) {
    struct Case {
        bool pack;
        Bytes input;
        int message;
    } cases[] = {
        {false, {0x02, 0xDB, 0x02, 0xC0}, 219},
        {false, {0x02, 0xDB}, 219},
        {false, Bytes(600, 0x01), 220},
        {true, PlainPayload(509), 218},
    };
    for (const Case& c : cases) {
        CPort port;
        uint8_t out[CPort::kFrameSize];
        linktest::TraceCapture trace;
        int n = c.pack ? port.PackFrame(c.input.data(), static_cast<int>(c.input.size()), out)
                       : port.UnpackFrame(c.input.data(), static_cast<int>(c.input.size()), out);
        EXPECT_EQ(n, 0);
        EXPECT_EQ(port.m_nErrors.load(), 1);
        EXPECT_TRUE(port.m_hStopReader.IsSet());
        EXPECT_TRUE(port.m_hStopChecker.IsSet());
        EXPECT_TRUE(trace.Has(StringText(c.message))) << c.message;
    }
    CPort port;
    uint8_t out[CPort::kFrameSize];
    const uint8_t reply[] = {0x02, 0xAA, 0x54, 0xC0};
    EXPECT_EQ(port.UnpackFrame(reply, 4, out), 4);
    EXPECT_EQ(port.m_nErrors.load(), 0);
}

TEST(Identification, ParsesBannerSerialAndVersion) {
    struct Case {
        std::string text;
        bool found;
        const char* serial;
        const char* version;
    } cases[] = {
        {"The KX2207 card adapter\r\nS/N: 00417\r\nSoftware version: 3.1\r\n", true, "417", "3"},
        {"xx The KX22 Software version: 2.05", true, "", "2"}, // no S/N: stays empty
        {"The KX22 S/N: none", true, "0", ""},
        {"The KX22 S/N:4294967296 Software version: 4294967297", true, "0", "1"}, // mod 2^32
        {"The KX2", false, "", ""},
        {"the kx2207", false, "", ""},
        {std::string(246, '.') + "The KX22", true, "", ""}, // ends at character 254
        {std::string(247, '.') + "The KX22", false, "", ""},
        {std::string("ab\0The KX22", 11), false, "", ""}, // text ends at a zero byte
    };
    for (const Case& c : cases) {
        Identification id;
        ParseIdentText(reinterpret_cast<const uint8_t*>(c.text.data()),
                       static_cast<int>(c.text.size()), id);
        EXPECT_EQ(id.found, c.found) << c.text;
        EXPECT_STREQ(id.serial, c.serial) << c.text;
        EXPECT_STREQ(id.version, c.version) << c.text;
        EXPECT_STREQ(id.model, c.found ? "The KX22" : "");
        EXPECT_LE(std::string(id.reply).size(), 254u);
    }
}

TEST(Identification, PortStoresTheIdentification) {
    CPort port;
    const std::string text = "The KX2207\r\nS/N: 00417\r\nSoftware version: 3.1\r\n";
    std::memcpy(port.m_RxBuf, text.data(), text.size());
    port.m_nRx = static_cast<int>(text.size());
    EXPECT_TRUE(port.ParseIdentification()); // port closed: the follow-up send just fails
    EXPECT_EQ(port.m_State, 2);
    EXPECT_STREQ(port.m_szSerial, "417");
    EXPECT_STREQ(port.m_szVersion, "3");
    EXPECT_STREQ(port.m_szModel, "The KX22");
    // No banner: the texts are cleared and the result follows m_State.
    std::memcpy(port.m_RxBuf, "hello", 6);
    port.m_nRx = 5;
    EXPECT_TRUE(port.ParseIdentification());
    EXPECT_STREQ(port.m_szSerial, "");
    EXPECT_STREQ(port.m_szReply, "hello");
    port.m_State = 0;
    EXPECT_FALSE(port.ParseIdentification());
}

TEST(FrameCodec, ChecksumOfADecodedReply) {
    struct Case {
        Bytes decoded;
        bool matches;
    } cases[] = {
        {{0x02, 0xAA, 0x54, 0xC0}, true},
        {{0x02, 0xAA, 0x55, 0xC0}, false},
        {{0x40, 0xC0, 0xC0}, true}, // a checksum that is itself 0xC0
        {{0x00, 0xC0}, true},       // an empty payload
        {{0xC0}, true},
        {{0x01, 0xC0}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(frame::ChecksumMatches(c.decoded.data(), static_cast<int>(c.decoded.size())),
                  c.matches)
            << c.decoded.size() << " bytes";
}

TEST(MonitorMask, HidesTheCardKeyWhateverItsEscapes) {
    // Reply 61 AA 02, code 8 bytes, a key with 0xC0 and 0xDB in it, then more data.
    const Bytes payload = {0x61, 0xAA, 0x02, 1,    2,    3,    4,    5,    6,    7,    8,
                           0xC0, 0x11, 0xDB, 0x13, 0x14, 0x15, 0x16, 0xC0, 0x2C, 0x01, 0x01};
    const Bytes wire = Pack(payload);
    uint8_t out[frame::kMaxFrame];
    int n = monitor::MaskCardKey(wire.data(), static_cast<int>(wire.size()), out, sizeof out);
    Bytes masked(out, out + n);
    constexpr uint8_t M = monitor::kMaskByte;
    const Bytes expected = {0x61, 0xAA, 0x02, 1, 2, 3, 4, 5, 6, 7, 8, M, M, M, M, M, M, M, M};
    ASSERT_GE(masked.size(), 19u);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), masked.begin()));
    EXPECT_EQ(masked[19], 0x2C);
    EXPECT_EQ(masked.back(), 0xC0);
    EXPECT_EQ(masked.size(), wire.size() - 3); // one byte per key byte, escapes included
}

// Only a reply that carries card data has a key to hide, whatever command it answers.
TEST(MonitorMask, TellsCardDataByTheReplyItself) {
    const Bytes code = {1, 2, 3, 4, 5, 6, 7, 8};
    auto reply = [&](Bytes head, size_t dataBytes) {
        head.insert(head.end(), dataBytes, 0x11);
        return Pack(head);
    };
    struct Case {
        const char* what;
        Bytes wire;
        bool key;
    } cases[] = {
        {"card with data", reply({0x61, 0xAA, 0x02}, 32), true},
        {"card with data, flag set", reply({0x61, 0xAA, 0x22}, 32), true},
        {"status escaped on the wire", {0x61, 0xDB, 0xDD, 0x02}, false},
        {"blank card", reply({0x61, 0xAA, 0x01}, 8), false},
        {"no data read", reply({0x61, 0x00, 0x02}, 0), false},
        {"follow-up reply", {0x02, 0xAA, 0x54, 0xC0}, false},
        {"too short", {0x61, 0xAA}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(monitor::CarriesCardKey(c.wire.data(), static_cast<int>(c.wire.size())), c.key);
    }
}
