#include "tools/kx2207-sim/adapter_model.h"

#include "link/adapter_commands.h"
#include "link/frame_codec.h"
#include "tools/kx2207-sim/sim_text.h"

#include <cstring>

namespace kxsim {

const char* const kDefaultBanner =
    "The KX2207 card adapter\r\nS/N: 00417\r\nSoftware version: 3.1\r\n";

namespace {

constexpr uint8_t kShortReplyHead = 0x02;

bool Is(const std::vector<uint8_t>& payload, const uint8_t* command, size_t length) {
    return payload.size() == length && std::memcmp(payload.data(), command, length) == 0;
}

} // namespace

AdapterModel::AdapterModel(std::string banner) : m_banner(std::move(banner)) {
    m_card = {adapter::kReadCard[0], 0x00, 0x00}; // no card on the adapter
}

void AdapterModel::Log(const std::string& text) const {
    if (m_log)
        m_log(text);
}

std::vector<ReplyChunk> AdapterModel::OnStationBytes(const uint8_t* data, size_t length,
                                                     Millis now) {
    std::vector<ReplyChunk> out;
    // Bytes left over from a frame that never ended (a station that closed the port in the
    // middle of a write) are not glued to the next request.
    if (!m_in.empty() && now - m_lastByte > kFrameGap) {
        Log("partial frame dropped: " + Hex(m_in));
        m_in.clear();
    }
    m_lastByte = now;
    for (size_t i = 0; i < length; ++i) {
        const uint8_t b = data[i];
        if (m_in.empty() && b == adapter::kIdent) {
            Log("<- ident");
            m_received.push_back({true, {}});
            if (Replay({b}, now, out))
                continue;
            if (!m_silent)
                Reply(std::vector<uint8_t>(m_banner.begin(), m_banner.end()), false, now, out);
            continue;
        }
        m_in.push_back(b);
        if (b == frame::kEnd) {
            std::vector<uint8_t> raw;
            raw.swap(m_in);
            OnFrame(raw, now, out);
        }
    }
    return out;
}

void AdapterModel::OnFrame(const std::vector<uint8_t>& raw, Millis now,
                           std::vector<ReplyChunk>& out) {
    uint8_t decoded[frame::kMaxFrame];
    int error = 0;
    const int n = frame::Unpack(raw.data(), static_cast<int>(raw.size()), decoded, &error);
    if (error || n < 2) {
        Log("<- " + Hex(raw) + " undecodable frame, no reply");
        return;
    }
    // Decoded: payload, checksum, end marker.
    uint8_t sum = 0;
    for (int i = 0; i < n - 1; ++i)
        sum = static_cast<uint8_t>(sum + decoded[i]);
    if (sum != 0) {
        Log("<- " + Hex(raw) + " bad checksum, no reply");
        return;
    }
    std::vector<uint8_t> payload(decoded, decoded + n - 2);
    Log("<- " + Hex(raw) + " payload " + Hex(payload));
    m_received.push_back({false, payload});
    if (!m_session.empty() && !m_sessionOver && m_sessionNext == m_session.size() &&
        Is(payload, adapter::kReadCard, sizeof adapter::kReadCard))
        ++m_readsAfterSession;
    if (Replay(raw, now, out))
        return;

    std::vector<uint8_t> reply;
    if (Is(payload, adapter::kReadCard, sizeof adapter::kReadCard))
        reply = m_card;
    else if (Is(payload, adapter::kCardRead, adapter::kShortLength))
        reply = {kShortReplyHead, m_followup};
    else if (Is(payload, adapter::kCardReadDone, adapter::kShortLength) ||
             Is(payload, adapter::kCardNotRead, adapter::kShortLength) ||
             Is(payload, adapter::kPollingEnds, adapter::kShortLength))
        reply = {kShortReplyHead, adapter::kStatusOk};
    if (m_silent)
        return;
    if (reply.empty()) {
        Log("unknown command, no reply");
        return;
    }
    if (m_garbage) {
        m_garbage = false;
        Reply({frame::kEsc, 0x02, frame::kEnd}, false, now, out);
        return;
    }
    Reply(reply, true, now, out, Is(payload, adapter::kReadCard, sizeof adapter::kReadCard));
}

void AdapterModel::SetNoise(int percent, bool cardOnly, uint32_t seed) {
    m_noisePercent = percent < 0 ? 0 : percent > 100 ? 100 : percent;
    m_noiseCardOnly = cardOnly;
    m_noiseState = seed ? seed : 1;
}

uint32_t AdapterModel::NextRandom() {
    // xorshift32: repeatable from its seed, good enough to pick bytes and bits.
    uint32_t x = m_noiseState;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    m_noiseState = x;
    return x;
}

void AdapterModel::Spoil(std::vector<uint8_t>& wire, bool framed) {
    std::vector<size_t> plain; // bytes that may change
    for (size_t i = 0; i < wire.size(); ++i) {
        if (framed && (i + 1 == wire.size() || wire[i] == frame::kEsc ||
                       (i > 0 && wire[i - 1] == frame::kEsc)))
            continue;
        plain.push_back(i);
    }
    if (plain.empty())
        return;
    uint8_t& b = wire[plain[NextRandom() % plain.size()]];
    const unsigned first = NextRandom() % 8;
    for (unsigned k = 0; k < 8; ++k) {
        const uint8_t flipped = static_cast<uint8_t>(b ^ (1u << ((first + k) % 8)));
        if (framed && (flipped == frame::kEnd || flipped == frame::kEsc))
            continue;
        b = flipped;
        ++m_noisy;
        return;
    }
}

void AdapterModel::SetSession(std::vector<RecordedExchange> session) {
    m_session = std::move(session);
    m_sessionNext = 0;
    m_sessionOver = false;
    m_readsAfterSession = 0;
    m_divergence.clear();
}

bool AdapterModel::Replay(const std::vector<uint8_t>& raw, Millis now,
                          std::vector<ReplyChunk>& out) {
    if (m_sessionOver || m_sessionNext >= m_session.size())
        return false;
    const RecordedExchange& next = m_session[m_sessionNext];
    if (raw != next.sent) {
        if (m_sessionNext == 0)
            return false; // not begun yet
        m_sessionOver = true;
        m_divergence = "the station sent " + Hex(raw) + " where line " + std::to_string(next.line) +
                       " has " + Hex(next.sent);
        Log("session: " + m_divergence);
        return false;
    }
    ++m_sessionNext;
    Log("session: line " + std::to_string(next.line));
    const Millis start = !out.empty() && out.back().due > now ? out.back().due : now;
    for (const RecordedExchange::Part& part : next.answer)
        out.push_back({start + part.after, part.bytes, "(recorded)"});
    return true;
}

void AdapterModel::Reply(const std::vector<uint8_t>& bytes, bool framed, Millis now,
                         std::vector<ReplyChunk>& out, bool cardRead) {
    std::vector<uint8_t> wire = bytes;
    if (framed) {
        uint8_t packed[frame::kMaxFrame];
        // The adapter escapes 0xC0 the RFC way (DB DC); the station takes both forms.
        const int n = frame::Pack(bytes.data(), static_cast<int>(bytes.size()), packed, nullptr,
                                  frame::kEscEndAlt);
        wire.assign(packed, packed + n);
    }
    if (m_noisePercent > 0 && (cardRead || !m_noiseCardOnly) &&
        static_cast<int>(NextRandom() % 100) < m_noisePercent) {
        Spoil(wire, framed);
        Log("noise: " + Hex(wire));
    }
    // The adapter answers one command at a time: each answer's delay starts when the one
    // before it has been written whole.
    Millis due = (!out.empty() && out.back().due > now ? out.back().due : now) + m_delay;
    if (m_split && wire.size() >= 2) {
        // The first part never ends with the end marker: only the last byte is 0xC0.
        const auto half = wire.begin() + static_cast<std::ptrdiff_t>(wire.size() / 2);
        out.push_back({due, std::vector<uint8_t>(wire.begin(), half), "(first part)"});
        out.push_back({due + kSplitPause, std::vector<uint8_t>(half, wire.end()), "(second part)"});
        return;
    }
    out.push_back({due, std::move(wire), ""});
}

} // namespace kxsim
