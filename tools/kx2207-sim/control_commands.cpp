#include "tools/kx2207-sim/control_commands.h"

#include "cards/card_box_state.h"
#include "link/adapter_commands.h"
#include "tools/kx2207-sim/sim_text.h"

#include <cstring>
#include <sstream>

namespace kxsim {

bool ControlHost::ReadFile(const std::string&, std::string&, std::string* error) {
    *error = "this transport reads no files";
    return false;
}

namespace {

constexpr uint8_t kReplyHead = adapter::kReadCard[0];
constexpr size_t kCardBytes = 32; // what a card with data carries in the read reply
constexpr size_t kMaxReply = 400; // a raw reply stays well inside one frame
constexpr long kMaxDelayMs = 600000;

const uint8_t kDefaultCode[8] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17};
const uint8_t kDefaultKey[8] = {0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27};

const char* const kOk = "ok\n";

const ControlCommand* Find(const std::string& name);

std::string Usage(const ControlCall& c) {
    return std::string("error usage: ") + Find(c.args[0])->usage + "\n";
}

std::string SetCard(const ControlCall& c, std::vector<uint8_t> reply) {
    c.model.SetCard(std::move(reply));
    return kOk;
}

std::vector<uint8_t> CardReply(uint8_t status, uint8_t kind, const uint8_t* data, size_t length) {
    std::vector<uint8_t> reply(3 + length);
    reply[0] = kReplyHead;
    reply[1] = status;
    reply[2] = kind;
    std::memcpy(reply.data() + 3, data, length);
    return reply;
}

std::string NoCard(const ControlCall& c) {
    return SetCard(c, {kReplyHead, 0x00, 0x00});
}

std::string EepromError(const ControlCall& c) {
    return SetCard(c, {kReplyHead, 0x00, 0x01});
}

std::string NoData(const ControlCall& c) {
    return SetCard(c, {kReplyHead, 0x00, 0x02});
}

// A card the adapter reports by its code alone: blank (kind 1) or wrong password (kind 3).
std::string CodeCard(const ControlCall& c, uint8_t kind) {
    uint8_t code[8];
    if (c.args.size() != 2 || !ParseHex8(c.args[1], code))
        return Usage(c);
    return SetCard(c, CardReply(adapter::kStatusOk, kind, code, sizeof code));
}

std::string Blank(const ControlCall& c) {
    return CodeCard(c, 0x01);
}

std::string WrongPassword(const ControlCall& c) {
    return CodeCard(c, 0x03);
}

std::string Client(const ControlCall& c) {
    const auto& w = c.args;
    long locker, occupied, battery, limit;
    if (w.size() < 5 || !ParseNumber(w[1], 0, 65535, locker) ||
        !ParseNumber(w[2], 0, 15, occupied) || !ParseNumber(w[3], 0, 15, battery) ||
        !ParseNumber(w[4], 0, 255, limit))
        return Usage(c);
    CardRecord card;
    // Every client card has a code of its own, as real cards do: the last two bytes are the
    // locker's number, so the cards of lockers 17 and 21 are two cards to the station.
    std::memcpy(card.data + kCardCode, kDefaultCode, 6);
    card.data[kCardCode + 6] = static_cast<uint8_t>(locker >> 8);
    card.data[kCardCode + 7] = static_cast<uint8_t>(locker & 0xFF);
    std::memcpy(card.data + kCardKey, kDefaultKey, 8);
    CardBoxState state;
    state.valid = true;
    for (size_t i = 5; i < w.size(); ++i) {
        if (w[i] == "badcheck")
            state.valid = false;
        else if (w[i].rfind("code=", 0) == 0 && ParseHex8(w[i].substr(5), card.data + kCardCode))
            continue;
        else if (w[i].rfind("key=", 0) == 0 && ParseHex8(w[i].substr(4), card.data + kCardKey))
            continue;
        else
            return "error bad option " + w[i] + "\n";
    }
    state.locker = static_cast<int32_t>(locker);
    state.occupied = static_cast<int32_t>(occupied);
    state.battery = static_cast<int32_t>(battery);
    state.limit = static_cast<int32_t>(limit);
    EncodeCardBoxState(state, card);
    return SetCard(c, CardReply(adapter::kStatusOk, 0x02, card.data, kCardBytes));
}

std::string Master(const ControlCall& c) {
    uint8_t data[kCardBytes] = {};
    std::memcpy(data + kCardCode, kDefaultCode, 8);
    if (c.args.size() != 2 || !ParseHex8(c.args[1], data + kCardKey))
        return Usage(c);
    return SetCard(c, CardReply(adapter::kStatusOk, 0x02, data, sizeof data));
}

std::string EmMarine(const ControlCall& c) {
    const auto& w = c.args;
    long number, series, high;
    if (w.size() != 4 || !ParseNumber(w[1], 0, 65535, number) ||
        !ParseNumber(w[2], 0, 255, series) || !ParseNumber(w[3], 0, 65535, high))
        return Usage(c);
    return SetCard(c, {kReplyHead, 0x00, 0x20, static_cast<uint8_t>(number & 0xFF),
                       static_cast<uint8_t>(number >> 8), static_cast<uint8_t>(series),
                       static_cast<uint8_t>(high & 0xFF), static_cast<uint8_t>(high >> 8)});
}

std::string Raw(const ControlCall& c) {
    if (c.args.size() < 3)
        return Usage(c);
    std::vector<uint8_t> reply = {kReplyHead};
    for (size_t i = 1; i < c.args.size(); ++i) {
        uint8_t b;
        if (!ParseHexByte(c.args[i], b))
            return "error bad byte " + c.args[i] + "\n";
        reply.push_back(b);
    }
    if (reply.size() > kMaxReply)
        return "error reply too long\n";
    return SetCard(c, std::move(reply));
}

std::string Followup(const ControlCall& c) {
    uint8_t b;
    if (c.args.size() != 2 || !ParseHexByte(c.args[1], b))
        return Usage(c);
    c.model.SetFollowup(b);
    return kOk;
}

// "on" or "off" as the one argument.
bool OnOff(const ControlCall& c, bool& on) {
    if (c.args.size() != 2 || (c.args[1] != "on" && c.args[1] != "off"))
        return false;
    on = c.args[1] == "on";
    return true;
}

std::string Silent(const ControlCall& c) {
    bool on;
    if (!OnOff(c, on))
        return Usage(c);
    c.model.SetSilent(on);
    return kOk;
}

std::string Split(const ControlCall& c) {
    bool on;
    if (!OnOff(c, on))
        return Usage(c);
    c.model.SetSplit(on);
    return kOk;
}

std::string Delay(const ControlCall& c) {
    long ms;
    if (c.args.size() != 2 || !ParseNumber(c.args[1], 0, kMaxDelayMs, ms))
        return Usage(c);
    c.model.SetDelay(AdapterModel::Millis(ms));
    return kOk;
}

std::string Garbage(const ControlCall& c) {
    c.model.ArmGarbage();
    return kOk;
}

// "noise <percent> [card] [seed=N]": a share of the answers spoilt.
std::string Noise(const ControlCall& c) {
    long percent, seed = 1;
    bool cardOnly = false;
    if (c.args.size() < 2 || !ParseNumber(c.args[1], 0, 100, percent))
        return Usage(c);
    for (size_t i = 2; i < c.args.size(); ++i) {
        if (c.args[i] == "card")
            cardOnly = true;
        else if (c.args[i].rfind("seed=", 0) == 0 &&
                 ParseNumber(c.args[i].substr(5), 1, 2147483647L, seed))
            continue;
        else
            return "error bad option " + c.args[i] + "\n";
    }
    c.model.SetNoise(static_cast<int>(percent), cardOnly, static_cast<uint32_t>(seed));
    return kOk;
}

std::string Banner(const ControlCall& c) {
    // The rest of the line, as typed after one space.
    const size_t at = c.line.find("banner");
    c.model.SetBanner(Unescape(at + 6 < c.line.size() ? c.line.substr(at + 7) : ""));
    return kOk;
}

std::string Unplug(const ControlCall& c) {
    return c.host.Unplug() ? kOk : "error not plugged\n";
}

std::string Plug(const ControlCall& c) {
    std::string error;
    return c.host.Plug(&error) ? kOk : "error " + error + "\n";
}

std::string Received(const ControlCall& c) {
    std::string out;
    for (const ReceivedFrame& f : c.model.Received())
        out += f.ident ? "ident\n" : "frame " + Hex(f.payload) + "\n";
    return out + "ok " + std::to_string(c.model.Received().size()) + "\n";
}

std::string Clear(const ControlCall& c) {
    c.model.ClearReceived();
    return kOk;
}

// A recorded session from a file (see recorded_session.h), or "off".
std::string Replay(const ControlCall& c) {
    if (c.args.size() != 2)
        return Usage(c);
    if (c.args[1] == "off") {
        c.model.SetSession({});
        return kOk;
    }
    std::string text, error;
    std::vector<RecordedExchange> session;
    if (!c.host.ReadFile(c.args[1], text, &error) || !ParseRecordedSession(text, session, &error))
        return "error " + error + "\n";
    const size_t rows = session.size();
    c.model.SetSession(std::move(session));
    return "ok " + std::to_string(rows) + "\n";
}

// How far the replay came: "ok <replayed> <rows> <card reads after the last row>", or where
// the station left the recording.
std::string Replayed(const ControlCall& c) {
    if (!c.model.SessionDivergence().empty())
        return "error " + c.model.SessionDivergence() + "\n";
    return "ok " + std::to_string(c.model.SessionReplayed()) + " " +
           std::to_string(c.model.SessionSize()) + " " +
           std::to_string(c.model.SessionReadsAfter()) + "\n";
}

std::string Quit(const ControlCall& c) {
    c.host.Quit();
    return kOk;
}

std::string Help(const ControlCall&) {
    std::string out;
    for (const ControlCommand& command : ControlCommands())
        out += std::string(command.usage) + "\n";
    return out + "ok " + std::to_string(ControlCommands().size()) + "\n";
}

const ControlCommand* Find(const std::string& name) {
    for (const ControlCommand& command : ControlCommands())
        if (name == command.name)
            return &command;
    return nullptr;
}

} // namespace

const std::vector<ControlCommand>& ControlCommands() {
    static const std::vector<ControlCommand> table = {
        {"none", "none", NoCard},
        {"eeprom", "eeprom", EepromError},
        {"nodata", "nodata", NoData},
        {"blank", "blank <code:16 hex>", Blank},
        {"wrongpass", "wrongpass <code:16 hex>", WrongPassword},
        {"client",
         "client <locker> <occupied 0-15> <battery 0-15> <limit> [badcheck] [code=<16 hex>] "
         "[key=<16 hex>]",
         Client},
        {"master", "master <key:16 hex>", Master},
        {"emmarine", "emmarine <number 0-65535> <series 0-255> <high 0-65535>", EmMarine},
        {"raw", "raw <status hex> <kind hex> [data bytes hex...]", Raw},
        {"followup", "followup <status hex>", Followup},
        {"silent", "silent on|off", Silent},
        {"delay", "delay <ms>", Delay},
        {"split", "split on|off", Split},
        {"garbage", "garbage", Garbage},
        {"noise", "noise <percent 0-100> [card] [seed=<n>]", Noise},
        {"banner", "banner <text, \\r \\n \\t \\\\ \\xHH escaped>", Banner},
        {"unplug", "unplug", Unplug},
        {"plug", "plug", Plug},
        {"replay", "replay <recorded session file>|off", Replay},
        {"replayed", "replayed", Replayed},
        {"received", "received", Received},
        {"clear", "clear", Clear},
        {"quit", "quit", Quit},
        {"help", "help", Help},
    };
    return table;
}

std::string ExecuteControl(const std::string& line, AdapterModel& model, ControlHost& host) {
    std::istringstream in(line);
    std::vector<std::string> args;
    for (std::string word; in >> word;)
        args.push_back(word);
    if (args.empty())
        return "error empty command\n";
    const ControlCommand* command = Find(args[0]);
    if (!command)
        return "error unknown command " + args[0] + "\n";
    return command->run({line, args, model, host});
}

} // namespace kxsim
