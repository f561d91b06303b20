// The adapter model and its control commands without any transport: the station's bytes in,
// the parts of the answer out, each with its due time.
#include "cards/card_box_state.h"
#include "link/frame_codec.h"
#include "tools/kx2207-sim/adapter_model.h"
#include "tools/kx2207-sim/control_commands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bitset>
#include <sstream>
#include <string>
#include <vector>

using namespace kxsim;
using Bytes = std::vector<uint8_t>;
using std::chrono::milliseconds;

namespace {

class FakeHost : public ControlHost {
public:
    bool Unplug() override {
        const bool was = plugged;
        plugged = false;
        return was;
    }
    bool Plug(std::string*) override { return plugged = true; }
    void Quit() override { quit = true; }
    bool plugged = true;
    bool quit = false;
};

Bytes Framed(const Bytes& payload) {
    uint8_t out[frame::kMaxFrame];
    const int n = frame::Pack(payload.data(), static_cast<int>(payload.size()), out, nullptr);
    return Bytes(out, out + n);
}

// The payload of one whole framed reply.
Bytes Payload(const Bytes& wire) {
    uint8_t out[frame::kMaxFrame];
    int error = 0;
    const int n = frame::Unpack(wire.data(), static_cast<int>(wire.size()), out, &error);
    if (error || n < 2)
        return {};
    return Bytes(out, out + n - 2);
}

class AdapterModelTest : public ::testing::Test {
protected:
    std::vector<ReplyChunk> Send(const Bytes& bytes, int atMs = 1000) {
        return model.OnStationBytes(bytes.data(), bytes.size(), milliseconds(atMs));
    }
    std::string Run(const std::string& line) { return ExecuteControl(line, model, host); }
    // The whole answer to the read card command, as one wire text.
    Bytes ReadCard() {
        Bytes wire;
        for (const ReplyChunk& chunk : Send(Framed({0x61, 0x0B, 0x64, 0x03})))
            wire.insert(wire.end(), chunk.bytes.begin(), chunk.bytes.end());
        return Payload(wire);
    }

    AdapterModel model;
    FakeHost host;
};

} // namespace

TEST_F(AdapterModelTest, AnswersEachCommandOfTheStation) {
    struct Case {
        Bytes sent;
        Bytes answer; // framed payload; empty: no answer
    } cases[] = {
        {{0x61, 0x0B, 0x64, 0x03}, {0x61, 0x00, 0x00}},
        {{0x02, 0x0E, 0x0A}, {0x02, 0xAA}},
        {{0x02, 0x02, 0x00}, {0x02, 0xAA}},
        {{0x02, 0x01, 0x00}, {0x02, 0xAA}},
        {{0x02, 0x00, 0x00}, {0x02, 0xAA}},
        {{0x02, 0x03, 0x00}, {}},
        {{0x61, 0x0B, 0x64}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.sent));
        std::vector<ReplyChunk> reply = Send(Framed(c.sent), 5000);
        if (c.answer.empty()) {
            EXPECT_TRUE(reply.empty());
            continue;
        }
        ASSERT_EQ(reply.size(), 1u);
        EXPECT_EQ(reply[0].due, milliseconds(5000));
        EXPECT_EQ(Payload(reply[0].bytes), c.answer);
    }
    // A frame with a bad checksum is neither answered nor counted as received.
    EXPECT_TRUE(Send({0x02, 0x01, 0x00, 0x00, 0xC0}).empty());
    EXPECT_EQ(model.Received().size(), std::size(cases));

    std::vector<ReplyChunk> banner = Send({'i'});
    ASSERT_EQ(banner.size(), 1u);
    EXPECT_EQ(std::string(banner[0].bytes.begin(), banner[0].bytes.end()), kDefaultBanner);
    EXPECT_TRUE(model.Received().back().ident);
}

TEST_F(AdapterModelTest, TimingFaultsComeAsDueTimes) {
    // A late answer: due after the delay, each of two answers after the one before it.
    ASSERT_EQ(Run("delay 700"), "ok\n");
    Bytes two = {'i'};
    const Bytes read = Framed({0x02, 0x0E, 0x0A});
    two.insert(two.end(), read.begin(), read.end());
    std::vector<ReplyChunk> late = Send(two, 1000);
    ASSERT_EQ(late.size(), 2u);
    EXPECT_EQ(late[0].due, milliseconds(1700));
    EXPECT_EQ(late[1].due, milliseconds(2400));

    // A split answer: the end marker only in the second part, which follows the first.
    ASSERT_EQ(Run("delay 0"), "ok\n");
    ASSERT_EQ(Run("split on"), "ok\n");
    std::vector<ReplyChunk> split = Send(read, 3000);
    ASSERT_EQ(split.size(), 2u);
    EXPECT_EQ(split[0].due, milliseconds(3000));
    EXPECT_EQ(split[1].due, milliseconds(3000) + AdapterModel::kSplitPause);
    EXPECT_NE(split[0].bytes.back(), frame::kEnd);
    Bytes whole = split[0].bytes;
    whole.insert(whole.end(), split[1].bytes.begin(), split[1].bytes.end());
    EXPECT_EQ(Payload(whole), (Bytes{0x02, 0xAA}));
}

TEST_F(AdapterModelTest, ContentFaults) {
    // Silent: received, not answered.
    ASSERT_EQ(Run("silent on"), "ok\n");
    EXPECT_TRUE(Send({'i'}).empty());
    EXPECT_TRUE(Send(Framed({0x02, 0x0E, 0x0A})).empty());
    EXPECT_EQ(model.Received().size(), 2u);
    ASSERT_EQ(Run("silent off"), "ok\n");

    // Garbage: the next answered command gets DB 02 C0, once.
    ASSERT_EQ(Run("garbage"), "ok\n");
    EXPECT_TRUE(Send(Framed({0x02, 0x03, 0x00})).empty()); // unknown: not answered, still armed
    std::vector<ReplyChunk> bad = Send(Framed({0x02, 0x0E, 0x0A}));
    ASSERT_EQ(bad.size(), 1u);
    EXPECT_EQ(bad[0].bytes, (Bytes{0xDB, 0x02, 0xC0}));
    EXPECT_EQ(Payload(Send(Framed({0x02, 0x0E, 0x0A}))[0].bytes), (Bytes{0x02, 0xAA}));

    // The follow-up status.
    ASSERT_EQ(Run("followup 01"), "ok\n");
    EXPECT_EQ(Payload(Send(Framed({0x02, 0x0E, 0x0A}))[0].bytes), (Bytes{0x02, 0x01}));

    // A frame cut off and never finished is dropped, not glued to the next request.
    const Bytes frame = Framed({0x02, 0x0E, 0x0A});
    EXPECT_TRUE(Send({0x02, 0x0E}, 10000).empty());
    EXPECT_EQ(Send(frame, 10000 + 501).size(), 1u);
    // Within the gap, the parts of one frame make one frame.
    EXPECT_TRUE(Send(Bytes(frame.begin(), frame.begin() + 2), 20000).empty());
    EXPECT_EQ(Send(Bytes(frame.begin() + 2, frame.end()), 20400).size(), 1u);
}

// A noisy line spoils about the share asked for, one bit each: the frame still ends with its
// one marker and decodes, only its checksum fails; "card" spares the other answers.
TEST_F(AdapterModelTest, NoiseSpoilsAShareOfTheAnswersByOneBit) {
    ASSERT_EQ(Run("client 17 1 0 3"), "ok\n");
    const Bytes clean = Framed(model.Card());
    ASSERT_EQ(Run("noise 34 card seed=3"), "ok\n");
    int spoilt = 0;
    const int reads = 300;
    for (int i = 0; i < reads; ++i) {
        Bytes wire;
        for (const ReplyChunk& chunk : Send(Framed({0x61, 0x0B, 0x64, 0x03})))
            wire.insert(wire.end(), chunk.bytes.begin(), chunk.bytes.end());
        ASSERT_EQ(wire.size(), clean.size());
        ASSERT_EQ(std::count(wire.begin(), wire.end(), frame::kEnd), 1) << "a marker was made";
        int bits = 0;
        for (size_t k = 0; k < wire.size(); ++k)
            bits += static_cast<int>(std::bitset<8>(wire[k] ^ clean[k]).count());
        ASSERT_LE(bits, 1);
        if (bits == 0)
            continue;
        ++spoilt;
        uint8_t decoded[frame::kMaxFrame];
        int error = 0;
        const int n = frame::Unpack(wire.data(), static_cast<int>(wire.size()), decoded, &error);
        EXPECT_EQ(error, 0);
        EXPECT_FALSE(frame::ChecksumMatches(decoded, n));
    }
    EXPECT_GT(spoilt, reads / 4);
    EXPECT_LT(spoilt, reads / 2);
    EXPECT_EQ(model.NoisyAnswers(), static_cast<size_t>(spoilt));
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(Payload(Send(Framed({0x02, 0x0E, 0x0A}))[0].bytes), (Bytes{0x02, 0xAA}));
    EXPECT_EQ(Run("noise 101"), "error usage: noise <percent 0-100> [card] [seed=<n>]\n");
}

TEST_F(AdapterModelTest, CardCommandsSetTheReadReply) {
    struct Case {
        std::string command;
        Bytes head; // the reply payload's first bytes
        size_t size;
    } cases[] = {
        {"none", {0x61, 0x00, 0x00}, 3},
        {"eeprom", {0x61, 0x00, 0x01}, 3},
        {"nodata", {0x61, 0x00, 0x02}, 3},
        {"blank 0102030405060708", {0x61, 0xAA, 0x01, 1, 2, 3, 4, 5, 6, 7, 8}, 11},
        {"wrongpass 0102030405060708", {0x61, 0xAA, 0x03, 1, 2, 3, 4, 5, 6, 7, 8}, 11},
        {"master 1112131415161718", {0x61, 0xAA, 0x02, 0x10}, 35},
        {"emmarine 12345 123 0", {0x61, 0x00, 0x20, 0x39, 0x30, 0x7B, 0x00, 0x00}, 8},
        {"raw 55 05 01 02", {0x61, 0x55, 0x05, 0x01, 0x02}, 5},
        {"client 17 1 0 3 code=0102030405060708", {0x61, 0xAA, 0x02, 1, 2, 3, 4, 5, 6, 7, 8}, 35},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        ASSERT_EQ(Run(c.command), "ok\n");
        Bytes reply = ReadCard();
        ASSERT_EQ(reply.size(), c.size);
        EXPECT_EQ(Bytes(reply.begin(), reply.begin() + c.head.size()), c.head);
    }

    // The client card carries the locker state the station decodes.
    ASSERT_EQ(Run("client 291 2 1 5 key=A1A2A3A4A5A6A7A8"), "ok\n");
    Bytes reply = ReadCard();
    ASSERT_EQ(reply.size(), 35u);
    CardRecord card;
    std::copy(reply.begin() + 3, reply.end(), card.data);
    CardBoxState state = DecodeCardBoxState(card);
    EXPECT_TRUE(state.valid);
    EXPECT_EQ(state.locker, 291);
    EXPECT_EQ(state.occupied, 2);
    EXPECT_EQ(state.battery, 1);
    EXPECT_EQ(state.limit, 5);
    EXPECT_EQ(card.data[kCardKey], 0xA1);
    // Each locker's card has a code of its own, ending in the locker's number: the station
    // tells the card of locker 17 from the card of locker 21.
    EXPECT_EQ(card.data[kCardCode + 6], 0x01);
    EXPECT_EQ(card.data[kCardCode + 7], 0x23);
    ASSERT_EQ(Run("client 17 1 0 3"), "ok\n");
    const Bytes card17 = ReadCard();
    ASSERT_EQ(Run("client 21 1 0 3"), "ok\n");
    const Bytes card21 = ReadCard();
    EXPECT_NE(Bytes(card17.begin() + 3, card17.begin() + 11),
              Bytes(card21.begin() + 3, card21.begin() + 11));
    ASSERT_EQ(Run("client 291 2 1 5 badcheck"), "ok\n");
    reply = ReadCard();
    std::copy(reply.begin() + 3, reply.end(), card.data);
    EXPECT_FALSE(DecodeCardBoxState(card).valid);
}

TEST_F(AdapterModelTest, ControlLanguage) {
    struct Case {
        std::string line;
        std::string answer;
    } cases[] = {
        {"", "error empty command\n"},
        {"frobnicate", "error unknown command frobnicate\n"},
        {"client 1 2 3", "error usage: client <locker> <occupied 0-15> <battery 0-15> <limit> "
                         "[badcheck] [code=<16 hex>] [key=<16 hex>]\n"},
        {"client 1 16 0 3", "error usage: client <locker> <occupied 0-15> <battery 0-15> "
                            "<limit> [badcheck] [code=<16 hex>] [key=<16 hex>]\n"},
        {"client 1 2 0 3 code=12", "error bad option code=12\n"},
        {"blank 01020304", "error usage: blank <code:16 hex>\n"},
        {"raw 55", "error usage: raw <status hex> <kind hex> [data bytes hex...]\n"},
        {"raw 55 GG", "error bad byte GG\n"},
        {"silent maybe", "error usage: silent on|off\n"},
        {"delay 600001", "error usage: delay <ms>\n"},
        {"followup 100", "error usage: followup <status hex>\n"},
        {"unplug", "ok\n"},
        {"unplug", "error not plugged\n"},
        {"plug", "ok\n"},
        {"received", "ok 0\n"},
        {"quit", "ok\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Run(c.line), c.answer) << c.line;
    EXPECT_TRUE(host.quit);

    // The banner is the rest of the line, escapes and spaces kept.
    ASSERT_EQ(Run("banner  two  spaces\\r\\n\\x41"), "ok\n");
    std::vector<ReplyChunk> banner = Send({'i'});
    ASSERT_EQ(banner.size(), 1u);
    EXPECT_EQ(std::string(banner[0].bytes.begin(), banner[0].bytes.end()), " two  spaces\r\nA");

    Send(Framed({0x02, 0x0E, 0x0A}));
    EXPECT_EQ(Run("received"), "ident\nframe 02 0E 0A\nok 2\n");
    EXPECT_EQ(Run("clear"), "ok\n");
    EXPECT_EQ(Run("received"), "ok 0\n");

    // Help lists every command of the table by its usage.
    const std::string help = Run("help");
    for (const ControlCommand& command : ControlCommands())
        EXPECT_NE(help.find(std::string(command.usage) + "\n"), std::string::npos) << command.name;
    EXPECT_EQ(help.substr(help.rfind("ok ")),
              "ok " + std::to_string(ControlCommands().size()) + "\n");
}

namespace {

// A monitor row; the text column is for the reader and left empty here.
std::string Row(const std::string& time, bool incoming, const std::string& hex) {
    std::istringstream in(hex);
    int n = 0;
    for (std::string pair; in >> pair;)
        ++n;
    return time + "\t" + (incoming ? "<---" : "--->") + "\t" + std::to_string(n) + "\t\t" + hex +
           " \n";
}

} // namespace

TEST(RecordedSession, AnswersGoToTheCommandsTheyAnswer) {
    const std::string text = "# a comment\n\n" + Row("23:59:59:990", false, "02 0E 0A E6 C0") +
                             // the next command shown before the answer to the first
                             Row("23:59:59:991", false, "02 02 00 FC C0") +
                             Row("23:59:59:992", true, "02 AA 54 C0") +
                             Row("00:00:00:001", true, "02 AA 54 C0") + // past midnight
                             // no answer: the next command comes after the time-out
                             Row("00:00:00:100", false, "61 0B 64 03 2D C0") +
                             Row("00:00:01:600", false, "61 0B 64 03 2D C0") +
                             Row("00:00:02:300", true, "61 00 00 9F C0");
    std::vector<RecordedExchange> session;
    std::string error;
    ASSERT_TRUE(ParseRecordedSession(text, session, &error)) << error;
    ASSERT_EQ(session.size(), 4u);
    EXPECT_EQ(session[0].line, 3);
    EXPECT_EQ(session[0].sent, Framed({0x02, 0x0E, 0x0A}));
    ASSERT_EQ(session[0].answer.size(), 1u);
    EXPECT_EQ(session[0].answer[0].after, milliseconds(2));
    ASSERT_EQ(session[1].answer.size(), 1u);
    EXPECT_EQ(session[1].answer[0].after, milliseconds(10));
    EXPECT_TRUE(session[2].answer.empty());
    ASSERT_EQ(session[3].answer.size(), 1u);
    EXPECT_EQ(session[3].answer[0].after, milliseconds(700));
    EXPECT_EQ(session[3].answer[0].bytes, (Bytes{0x61, 0x00, 0x00, 0x9F, 0xC0}));
}

TEST(RecordedSession, RowsThatCannotBeReplayedAreNamed) {
    struct Case {
        std::string text;
        std::string error;
    } cases[] = {
        {"12:00:00:000\t--->\t1\t69 \n", "line 1: not five columns separated by tabs"},
        {"12:00:00\t--->\t1\ti\t69 \n", "line 1: no time \"hh:mm:ss:mmm\""},
        {"12:00:00:000\t-->\t1\ti\t69 \n", "line 1: direction neither \"--->\" nor \"<---\""},
        {"12:00:00:000\t--->\t1\ti\t6 9 \n",
         "line 1: no length, or hex that is not pairs of digits"},
        // the monitor shows the first 170 bytes of a longer record
        {"#\n12:00:00:000\t<---\t200\t\t" + std::string(170 * 3, ' ') + "\n",
         "line 2: the hex column holds 0 of 200 bytes"},
        {"# nothing the station sent\n" + Row("12:00:00:000", true, "02 AA 54 C0"),
         "no row the station sent"},
    };
    for (const Case& c : cases) {
        std::vector<RecordedExchange> session;
        std::string error;
        EXPECT_FALSE(ParseRecordedSession(c.text, session, &error)) << c.text;
        EXPECT_EQ(error, c.error);
    }
}

TEST_F(AdapterModelTest, ReplaysASessionAndTellsWhereTheStationLeftIt) {
    std::vector<RecordedExchange> session;
    ASSERT_TRUE(ParseRecordedSession(
        Row("10:00:00:000", false, "61 0B 64 03 2D C0") + Row("10:00:00:250", true, "DB 02") +
            Row("10:00:00:300", true, "C0") + Row("10:00:00:400", false, "02 0E 0A E6 C0") +
            Row("10:00:00:401", true, "02 01 FD C0"),
        session, nullptr));
    model.SetSession(std::move(session));
    model.SetSilent(true); // the recording answers, whatever the settings say

    // Before the station sends what the recording starts with, the model answers alone.
    EXPECT_TRUE(Send(Framed({0x02, 0x01, 0x00}), 0).empty());
    std::vector<ReplyChunk> read = Send(Framed({0x61, 0x0B, 0x64, 0x03}), 1000);
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].due, milliseconds(1250));
    EXPECT_EQ(read[0].bytes, (Bytes{0xDB, 0x02}));
    EXPECT_EQ(read[1].due, milliseconds(1300));
    EXPECT_EQ(Run("replayed"), "ok 1 2 0\n");

    std::vector<ReplyChunk> next = Send(Framed({0x02, 0x0E, 0x0A}), 2000);
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0].bytes, (Bytes{0x02, 0x01, 0xFD, 0xC0}));
    Send(Framed({0x02, 0x02, 0x00}), 2100);
    Send(Framed({0x61, 0x0B, 0x64, 0x03}), 2200);
    EXPECT_EQ(Run("replayed"), "ok 2 2 1\n");

    // A station that goes elsewhere ends the replay, and says where.
    ASSERT_TRUE(ParseRecordedSession(Row("10:00:00:000", false, "61 0B 64 03 2D C0") +
                                         Row("10:00:00:010", true, "61 00 00 9F C0") +
                                         Row("10:00:00:020", false, "02 0E 0A E6 C0"),
                                     session, nullptr));
    model.SetSession(std::move(session));
    EXPECT_EQ(Send(Framed({0x61, 0x0B, 0x64, 0x03}), 3000).size(), 1u);
    EXPECT_TRUE(Send(Framed({0x61, 0x0B, 0x64, 0x03}), 3100).empty()); // silent again
    EXPECT_EQ(Run("replayed"), "error the station sent 61 0B 64 03 2D C0 where line 3 has 02 0E "
                               "0A E6 C0\n");
    EXPECT_EQ(Run("replay off"), "ok\n");
    EXPECT_EQ(Run("replayed"), "ok 0 0 0\n");
    EXPECT_EQ(Run("replay /no/such/file"), "error this transport reads no files\n");
}
