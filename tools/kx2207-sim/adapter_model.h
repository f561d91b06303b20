#pragma once
// The KX-2207 card adapter as a model with no device behind it: it takes the bytes the station
// writes and yields the bytes the adapter answers. What an answer's timing does (a late reply,
// a reply in two parts) is data: each part carries the time it is due, and the transport
// (a pseudo-terminal, a serial driver model) writes it then. The model makes no system call and
// keeps no clock of its own; it is not thread-safe: its transport serializes the calls.
#include "tools/kx2207-sim/recorded_session.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kxsim {

extern const char* const kDefaultBanner;

struct ReceivedFrame {
    bool ident = false;           // the unframed "i"
    std::vector<uint8_t> payload; // a framed command's payload (checksum and marker gone)
};

// One part of an answer: written to the station at `due` (on the clock the station's bytes were
// given on), after the parts before it. `note` follows the bytes in the log, e.g. "(first part)".
struct ReplyChunk {
    std::chrono::milliseconds due{0};
    std::vector<uint8_t> bytes;
    std::string note;
};

class AdapterModel {
public:
    using Millis = std::chrono::milliseconds;
    // A frame comes in one go: bytes left of one that stopped this long ago are dropped.
    static constexpr Millis kFrameGap{500};
    // The pause between the two parts of a split reply.
    static constexpr Millis kSplitPause{30};

    explicit AdapterModel(std::string banner = kDefaultBanner);

    // The station wrote `data` at `now`; the parts of whatever the adapter answers, in order.
    std::vector<ReplyChunk> OnStationBytes(const uint8_t* data, size_t length, Millis now);
    // The line went down (unplugged) or came up: an unfinished frame is forgotten.
    void ResetLine() { m_in.clear(); }

    // The reply payload to the read card command, from its first byte 0x61 on.
    void SetCard(std::vector<uint8_t> reply) { m_card = std::move(reply); }
    const std::vector<uint8_t>& Card() const { return m_card; }
    // The status of the answer to 02 0E 0A.
    void SetFollowup(uint8_t status) { m_followup = status; }
    // Silent: nothing is answered, though everything is still received.
    void SetSilent(bool on) { m_silent = on; }
    // Every answer waits this long before its first byte.
    void SetDelay(Millis delay) { m_delay = delay; }
    // Every answer of two bytes or more comes in two parts, the end marker only in the second.
    void SetSplit(bool on) { m_split = on; }
    // The next framed command that has an answer gets an undecodable one instead.
    void ArmGarbage() { m_garbage = true; }
    // The identification text, sent as it is.
    void SetBanner(std::string banner) { m_banner = std::move(banner); }
    // A noisy line: `percent` of the answers (only the card reads' when `cardOnly`) come with
    // one bit flipped, as a bad cable does; the frame's end marker and escapes stay whole, so
    // the frame still ends where it did and only its checksum tells. `seed` makes the choice
    // repeatable. 0 percent: a clean line.
    void SetNoise(int percent, bool cardOnly, uint32_t seed);
    // Answers spoilt so far.
    size_t NoisyAnswers() const { return m_noisy; }

    // Replays a recorded session: from the first time the station sends what the recording
    // starts with, each thing it sends is checked against the next recorded row and answered
    // with the recorded answer, at the recorded delays; the settings above stay out of it.
    // When the station sends something else, the replay ends there (see SessionDivergence);
    // after the last row, and before the first, the model answers as configured.
    void SetSession(std::vector<RecordedExchange> session);
    size_t SessionSize() const { return m_session.size(); }
    size_t SessionReplayed() const { return m_sessionNext; }
    // Card reads the station sent after the last row: from the first one on, it has done all
    // it had to do with the recorded answers.
    size_t SessionReadsAfter() const { return m_readsAfterSession; }
    // Empty while the station follows the recording.
    const std::string& SessionDivergence() const { return m_divergence; }

    // What the station sent, in order, since the last ClearReceived.
    const std::vector<ReceivedFrame>& Received() const { return m_received; }
    void ClearReceived() { m_received.clear(); }

    // Where the model tells what it saw and did, one line each (no time stamp, no newline).
    void SetLog(std::function<void(const std::string&)> log) { m_log = std::move(log); }

private:
    void OnFrame(const std::vector<uint8_t>& raw, Millis now, std::vector<ReplyChunk>& out);
    void Reply(const std::vector<uint8_t>& bytes, bool framed, Millis now,
               std::vector<ReplyChunk>& out, bool cardRead = false);
    uint32_t NextRandom();
    // Flips one bit of `wire` (a frame when `framed`) that is neither the end marker nor part
    // of an escape, and makes no new marker or escape.
    void Spoil(std::vector<uint8_t>& wire, bool framed);
    void Log(const std::string& text) const;
    // True when the session answered `raw` (the ident byte, or one frame as it came).
    bool Replay(const std::vector<uint8_t>& raw, Millis now, std::vector<ReplyChunk>& out);

    std::vector<uint8_t> m_card;
    uint8_t m_followup = 0xAA;
    bool m_silent = false;
    Millis m_delay{0};
    bool m_split = false;
    bool m_garbage = false;
    std::string m_banner;
    int m_noisePercent = 0;
    bool m_noiseCardOnly = false;
    uint32_t m_noiseState = 1;
    size_t m_noisy = 0;
    std::vector<ReceivedFrame> m_received;
    std::vector<uint8_t> m_in; // bytes of a frame being received
    Millis m_lastByte{0};
    std::function<void(const std::string&)> m_log;
    std::vector<RecordedExchange> m_session;
    size_t m_sessionNext = 0;
    bool m_sessionOver = false; // diverged: the rest is not replayed
    size_t m_readsAfterSession = 0;
    std::string m_divergence;
};

} // namespace kxsim
