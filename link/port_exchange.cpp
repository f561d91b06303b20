// CPort: framing, the frame writer and the one-command-at-a-time exchange.
#include "link/port.h"

#include "common/format.h"
#include "common/strings.h"
#include "common/timing.h"
#include "common/trace.h"
#include "link/frame_codec.h"
#include "link/monitor_mask.h"
#include "res/string_ids.h"

#include <chrono>
#include <cstring>

namespace {

int64_t SteadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Line noise shows in the trace: the frame as it passed, with a card's key bytes masked as
// the traffic monitor masks them, and how many replies it has cost. Fixed buffers: this runs
// on the polling thread.
void TraceChecksumMismatch(const uint8_t* raw, int length, int damaged) {
    uint8_t shown[frame::kMaxFrame];
    int n = length;
    if (monitor::CarriesCardKey(raw, length))
        n = monitor::MaskCardKey(raw, length, shown, frame::kMaxFrame);
    else
        std::memcpy(shown, raw, static_cast<size_t>(length));
    static constexpr char16_t kDigits[] = u"0123456789ABCDEF";
    static constexpr size_t kHead = 256;
    char16_t text[kHead + 3 * frame::kMaxFrame];
    size_t at = FormatText(text, kHead, StringText(IDS_LINK_REPLY_DAMAGED), damaged);
    for (int i = 0; i < n; ++i) {
        text[at++] = u' ';
        text[at++] = kDigits[shown[i] >> 4];
        text[at++] = kDigits[shown[i] & 0x0F];
    }
    // Noise on the line repeats with every reply: the repeats fold into one count line.
    TraceRepeating(std::u16string_view(text, at), u"SendCommand: reply damaged");
}

} // namespace

int CPort::PackFrame(const uint8_t* payload, int length, uint8_t* out) {
    int error = 0;
    int n = frame::Pack(payload, length, out, &error);
    if (error)
        ReportLinkError(error);
    return n;
}

int CPort::UnpackFrame(const uint8_t* raw, int length, uint8_t* out) {
    int error = 0;
    int n = frame::Unpack(raw, length, out, &error);
    if (error)
        ReportLinkError(error);
    return n;
}

int CPort::SendChar(const uint8_t* frameBytes, int length, char16_t* text) {
    m_hWriteDone.Reset();
    if (!frameBytes || length <= 0)
        return 0;
    if (!m_hPort.IsOpen())
        return -1;
    if (m_hCheckerAbort.IsSet())
        return -1; // an aborted poller sends nothing more
    // Recorded before it is written: the reply can be recorded by the reader as soon as the
    // write is out, and the monitor must list the command above its reply.
    if (MonitorSink* monitor = m_pMonitor.load())
        monitor->Record(false, frameBytes, length);
    // A write that cannot complete at once waits for the driver, a stop or the abort.
    platform::Event* stops[] = {&m_hStopReader, &m_hCheckerAbort};
    const int r = m_hPort.Write(frameBytes, length, stops, 2);
    if (r == platform::SerialPort::kWriteInterrupted)
        return -1;
    if (r == platform::SerialPort::kWriteWaitFailed) {
        PutText(text, kMessageSize, 214, platform::LastError(), nullptr);
        return -1;
    }
    if (r != 0) {
        PutText(text, kMessageSize, 215, r, nullptr);
        return -1;
    }
    return 0;
}

// A damaged reply is a reply that did not come; the command's next try has the adapter
// answer again. Replies that keep failing for as long as a reply may take are the same as
// none at all: the link ends as it would on a time-out.
int CPort::DamagedReply(unsigned timeoutMs) {
    const int64_t now = SteadyMs();
    if (m_damagedSinceMs == 0) {
        m_damagedSinceMs = now;
        return kReplyDamaged;
    }
    const int64_t run = now - m_damagedSinceMs;
    if (run < static_cast<int64_t>(timeoutMs))
        return kReplyDamaged;
    m_damagedSinceMs = 0;
    char16_t text[kMessageSize];
    FormatText(text, kMessageSize, StringText(IDS_LINK_REPLY_DAMAGED_RUN), static_cast<int>(run));
    Trace(text);
    m_replyTimedOut = true;
    return -1;
}

int CPort::SendCommand(const uint8_t* payload, int length, unsigned timeoutMs, uint8_t* reply,
                       int* replyLength) {
    if (replyLength)
        *replyLength = 0;
    // Taking the slot and testing it are one step, so two callers can never both pass.
    int32_t idle = 0;
    if (!m_Command.Use.compare_exchange_strong(idle, 1)) {
        TraceId(238);
        return -1;
    }
    {
        // Everything received so far is discarded: the reply is what comes after this point.
        std::lock_guard<std::mutex> lock(m_rxLock);
        m_Command.nTx = PackFrame(payload, length, m_Command.Tx);
        m_nRx = 0;
        m_Command.nRx = 0;
        std::memset(m_Command.Rx, 0, sizeof m_Command.Rx);
        m_Command.cut = false;
        m_Command.delivered = false;
        m_Command.hEvent.Reset();
    }
    m_replyTimedOut = false;
    // The write's result is not examined: a frame that was not written shows as no reply.
    SendChar(m_Command.Tx, m_Command.nTx, m_szMessage);

    // The reader is told to end only after the poller has ended, or by a fatal link error:
    // then no reply can come, and waiting out the time-out would only hold up the new search.
    platform::Event* waits[] = {&m_Command.hEvent, &m_hCheckerAbort, &m_hStopReader};
    const int w = platform::WaitAny(waits, 3, timeoutMs);
    int result;
    if (w == 0) {
        int n = 0;
        uint8_t decoded[kFrameSize];
        uint8_t* out = reply ? reply : decoded; // a reply is judged even when not wanted
        uint8_t mismatch[kFrameSize];           // the raw reply, when its checksum does not match
        int mismatchLength = 0;
        {
            std::lock_guard<std::mutex> lock(m_rxLock);
            if (m_Command.cut) {
                // Longer than the reply area: it would have overflowed the decoder.
                platform::SetLastError(0);
                ReportLinkError(frame::kUnpackOverflow);
            } else {
                n = UnpackFrame(m_Command.Rx, m_Command.nRx, out);
                // A reply spoilt on the line is not taken: its bytes may name another card.
                if (n > 0 && !frame::ChecksumMatches(out, n)) {
                    mismatchLength = m_Command.nRx;
                    std::memcpy(mismatch, m_Command.Rx, static_cast<size_t>(mismatchLength));
                }
            }
        }
        if (mismatchLength > 0) {
            std::memset(out, 0, kFrameSize);
            n = 0;
            TraceChecksumMismatch(mismatch, mismatchLength, ++m_nDamaged);
            result = DamagedReply(timeoutMs);
        } else {
            m_damagedSinceMs = 0;
            result = 0;
        }
        if (replyLength)
            *replyLength = n;
    } else if (w == 1 || w == 2) {
        result = -1; // aborted, or the link has failed: end at once, no trace
    } else if (w == platform::kWaitTimeout) {
        TraceId(237);
        m_replyTimedOut = true;
        result = -1;
    } else {
        result = platform::LastError() ? platform::LastError() : -1;
    }
    --m_Command.Use;
    return result;
}
