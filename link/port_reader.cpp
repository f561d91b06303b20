// CPort: the reader thread. It owns the receive side of the port: it sleeps in a wait on the
// port and its stop and abort events, reads exactly the queued bytes, and hands a reply to
// the pending command when a read ends with the end marker.
#include "link/port.h"

#include "common/format.h"
#include "common/strings.h"
#include "common/trace.h"
#include "link/frame_codec.h"
#include "link/monitor_mask.h"
#include "res/string_ids.h"

#include <cerrno>
#include <cstring>

namespace {
constexpr uint32_t kEvRxFlag = 0x0002;
// A device that went away (unplugged, its pseudo-terminal closed) shows as a failed
// completion of the port wait (or a failed queue count), the closest of the reader's fatal
// errors.
constexpr int kDeviceGone = 224;
} // namespace

void CPort::ReadDataFromPort() {
    if (StartWorking(m_szMessage) != 0) {
        ReportLinkError(222);
        ThreadFinished(228);
        return;
    }
    m_EventMask = kEvRxFlag;
    m_tracedWay = platform::SerialPort::ReadWay::None;
    bool armed = false;
    while (!m_hStopReader.IsSet() && !m_hReaderAbort.IsSet()) {
        platform::Event* waits[] = {&m_hStopReader, &m_hReaderAbort};
        if (!armed) {
            armed = true;
            m_hReaderReady.Set(); // once per run, as the first wait begins
        }
        const int w = m_hPort.WaitReadable(waits, 2, platform::kInfinite);
        TraceReadWay();
        if (w == 0 || w == 1)
            continue; // the loop test ends the loop
        if (w == 2) {
            ReadQueued();
            continue;
        }
        if (w == platform::kWaitPortFailed) {
            ReportLinkError(kDeviceGone);
            continue;
        }
        ReportLinkError(225);
        // The error has set the stop; leaving at once also ends the thread when the stop
        // cannot be seen (a wait that keeps failing would otherwise report it forever).
        break;
    }
    ThreadFinished(228);
}

// Once per link, and again if it changes: how the port tells the reader that bytes came.
void CPort::TraceReadWay() {
    using Way = platform::SerialPort::ReadWay;
    const Way way = m_hPort.Way();
    if (way == m_tracedWay || way == Way::None)
        return;
    m_tracedWay = way;
    const int code = platform::LastError();
    char16_t text[kMessageSize];
    const int id = way == Way::Readiness        ? IDS_LINK_READ_BY_READINESS
                   : way == Way::EventCharacter ? IDS_LINK_READ_BY_EVENT_CHARACTER
                                                : IDS_LINK_READ_BY_TIMED_READS;
    FormatText(text, kMessageSize, StringText(id), m_hPort.WayError());
    Trace(text);
    platform::SetLastError(code);
}

void CPort::ReadQueued() {
    const int queued = m_hPort.Queued();
    if (queued < 0) {
        ReportLinkError(kDeviceGone);
        return;
    }
    if (queued == 0) {
        // Woken with nothing queued: either a hang-up, or a byte that was already taken.
        if (m_hPort.HungUp()) {
            platform::SetLastError(EIO);
            ReportLinkError(kDeviceGone);
        }
        return;
    }
    int dropped = 0;
    {
        std::lock_guard<std::mutex> lock(m_rxLock);
        const int room = kRxBufSize - m_nRx;
        const int want = queued < room ? queued : room;
        int got = want > 0 ? m_hPort.Read(m_RxBuf + m_nRx, want) : 0;
        if (got < 0)
            return; // a failed read adds nothing
        m_nRx += got;
        uint8_t last = got > 0 ? m_RxBuf[m_nRx - 1] : 0;
        // What does not fit the accumulation area is read and dropped, so the queue drains.
        uint8_t scratch[256];
        for (int left = queued - want; left > 0;) {
            int n = m_hPort.Read(scratch, left < 256 ? left : 256);
            if (n <= 0)
                break;
            dropped += n;
            last = scratch[n - 1];
            left -= n;
        }
        // Only the first read that ends with the marker is the reply: a later one must not
        // replace it before the command has taken it.
        if (got + dropped > 0 && last == frame::kEnd && m_Command.Use.load() != 0 &&
            !m_Command.delivered)
            Deliver(dropped > 0);
    }
    if (dropped > 0) {
        m_nDropped += dropped;
        char16_t text[kMessageSize];
        FormatText(text, kMessageSize, StringText(IDS_LINK_BYTES_DROPPED), dropped,
                   m_nDropped.load());
        TraceRepeating(text, u"ReadDataFromPort: bytes dropped"); // a flood folds into one line
    }
}

// Under m_rxLock: the accumulated bytes become the pending command's reply, shown to the
// monitor first. Returns the length recorded, or -1 when no monitor is set.
int CPort::Deliver(bool cut) {
    const int n = m_nRx < kFrameSize ? m_nRx : kFrameSize;
    std::memcpy(m_Command.Rx, m_RxBuf, static_cast<size_t>(n));
    m_Command.nRx = n;
    m_Command.cut = cut || m_nRx > kFrameSize;
    m_Command.delivered = true;
    m_nRx = 0;
    // The monitor lists the reply before the command is woken: the poller's next command
    // must never stand above the reply to this one. A monitor's record is a copy into its
    // ring, so the wait this adds to the command is short.
    const int recorded = PrepareRecord(m_Command.Rx, n);
    if (recorded >= 0)
        if (MonitorSink* monitor = m_pMonitor.load()) {
            // The monitor marks a reply that the command will not take.
            uint8_t decoded[kFrameSize];
            int error = 0;
            const int length = m_Command.cut ? 0 : frame::Unpack(m_Command.Rx, n, decoded, &error);
            if (!error && length > 0 && !frame::ChecksumMatches(decoded, length))
                monitor->RecordDamaged(m_monitorBuf, recorded);
            else
                monitor->Record(true, m_monitorBuf, recorded);
        }
    m_Command.hEvent.Set();
    return recorded;
}

// A card read reply never reaches the monitor with its key bytes.
int CPort::PrepareRecord(const uint8_t* raw, int length) {
    if (!m_pMonitor.load())
        return -1;
    if (monitor::CarriesCardKey(raw, length))
        return monitor::MaskCardKey(raw, length, m_monitorBuf, kFrameSize);
    std::memcpy(m_monitorBuf, raw, static_cast<size_t>(length));
    return length;
}
