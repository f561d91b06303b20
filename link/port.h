#pragma once
// CPort: the one adapter link object. It owns the serial port, the single command slot, the
// reader thread and the card-polling thread, the adapter identification, the last card
// record and the link's last diagnostic text. Fatal link errors are counted, traced and end
// both worker threads; the last one to end closes the port and posts ID_LINK_FAILURE.
#include "common/card_record.h"
#include "platform/event.h"
#include "platform/serial_port.h"
#include "platform/thread.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class KeyTableSource;

// Receives each frame the link writes and each raw reply it delivers, while set.
class MonitorSink {
public:
    virtual ~MonitorSink() = default;
    // incoming: true for bytes from the adapter ("<---"), false for bytes to it ("--->").
    virtual void Record(bool incoming, const uint8_t* data, int length) = 0;
    // A reply from the adapter whose checksum does not match: the link does not take it.
    virtual void RecordDamaged(const uint8_t* data, int length) { Record(true, data, length); }
};

using PortNameList = std::vector<std::u16string>;

class CPort {
public:
    static constexpr int kRxBufSize = 8192;
    static constexpr int kFrameSize = 512;
    static constexpr int kTextSize = 255;
    static constexpr int kMessageSize = 512;

    CPort();
    ~CPort();
    CPort(const CPort&) = delete;
    CPort& operator=(const CPort&) = delete;

    // --- serial ports -----------------------------------------------------------------
    // Fills `list` with the ports' device paths (KEYVANE_PORTS when set). 0; 2 when an entry
    // of the system's list was not a port name (message 186; the rest is listed); -1 with
    // message 187 (or 184) in `text` (255) when the list cannot be read.
    int ListPorts(char16_t* text, PortNameList& list);
    // 0 open for the search; 1 failed with a message in `text`; -1 first line setting failed.
    int OpenForSearch(const char16_t* name, char16_t* text);
    // 0 open for work; 1 failed with a message in `text`.
    int StartWorking(char16_t* text);
    bool SetLineSettings(int code); // 2 (115200, event char 0xC0) or 255 (256000)
    bool ClearTimeouts();

    // --- frames and the command exchange --------------------------------------------------
    // Encodes payload + checksum + end marker into `out` (512); 0 on overflow (fatal 218).
    int PackFrame(const uint8_t* payload, int length, uint8_t* out);
    // Decodes one delivery into `out` (512); 0 on error (fatal 219/220) or empty input.
    int UnpackFrame(const uint8_t* raw, int length, uint8_t* out);
    int SendChar(const uint8_t* frame, int length, char16_t* text);
    // 0 with the decoded reply; -1 busy, no reply in time, or at once when a fatal link error
    // has ended the reader (no reply can come); kReplyDamaged when the reply failed its
    // checksum (nothing handed back; a run of them that lasts the time-out is a time-out, -1);
    // else the failed wait's code.
    static constexpr int kReplyDamaged = -2;
    int SendCommand(const uint8_t* payload, int length, unsigned timeoutMs, uint8_t* reply,
                    int* replyLength);
    // The one way to raise a fatal link error: counted, traced into m_szMessage, both stop
    // events set. A device that goes away while the reader works is raised as 224.
    void ReportLinkError(int messageId);
    // The last act of each worker thread (once per thread: a poller body that returns
    // without calling it is counted out by the link). The last one to end after a fatal
    // error closes the port and posts ID_LINK_FAILURE.
    void ThreadFinished(int messageId);

    // --- worker threads (user-interface thread) -------------------------------------------
    int StartThreads(char16_t* text); // 0, or the system error code of a failed start
    // Stops the poller, then the reader, each given g_timing.stopThreadMs before it is
    // aborted; always joins and closes the port. 0; -1 one thread had to be aborted; -2 both.
    int StopThreads();
    void ResetState(); // threads still running are stopped first

    // The card-polling thread's body (the cards module supplies it; tests may supply theirs).
    // StartThreads refuses to start without one (message 193, EINVAL).
    using CheckerProc = void (*)(CPort* port);
    void SetCheckerProc(CheckerProc proc) { m_CheckerProc = proc; }

    // Waits of the card-polling thread. StopThreads never kills a thread: when the poller has
    // not ended in time it sets the poller's abort event, which every wait of that thread
    // (this one, SendCommand, SendChar) watches, and joins. CheckerWait returns the index of
    // the first signalled event, platform::kWaitTimeout, platform::kWaitFailed, or kAborted.
    static constexpr int kAborted = -3;
    int CheckerWait(platform::Event* const* events, int count, unsigned timeoutMs);
    bool CheckerAborted() const { return m_hCheckerAbort.IsSet(); }

    // Where construction reports an event that could not be created (message 111): the UI
    // sets an error box; by default the text is traced.
    using ErrorBoxHook = void (*)(const char16_t* text);
    static void SetErrorBoxHook(ErrorBoxHook hook);

    // Guards m_szMessage, which the reader and the poller may both write; hold it to read the
    // text while the threads run, or to write it from another module.
    std::mutex& MessageLock() { return m_messageLock; }

    // --- adapter search (search thread, port open for blocking I/O) -------------------------
    // The search's abort event: Identify's and SendDirect's waits end at once when it is set.
    void SetSearchAbort(platform::Event* abort) { m_pSearchAbort = abort; }
    bool Identify();
    bool ParseIdentification();
    // Forgets the adapter: m_State 0, the reply, model, serial and version texts empty.
    void ClearIdentification();
    int SendDirect(const uint8_t* payload3, uint8_t* reply, int* replyLength);

    // --- cards (polling thread) ---------------------------------------------------------
    // Reads the card on the adapter into `record`, zero-filled first; `message` has 512
    // chars. The read's body is the cards module's (the link knows no card command); without
    // one the record stays "no card" and nothing is sent. False when the adapter's reply
    // failed its checksum: the record says nothing, and the poll counts as one without reply.
    bool scReadDataFromCard(CardRecord& record, char16_t* message);
    using CardReadProc = bool (*)(CPort& port, CardRecord& record, char16_t* message);
    void SetCardReadProc(CardReadProc proc) { m_CardReadProc = proc; }
    // The last card record, replaced whole by the poller and copied whole by the UI thread.
    CardRecord LastCard() const;
    void SetLastCard(const CardRecord& record);

    // Card keys for the master test; set by the application before the link starts.
    KeyTableSource* m_pKeys = nullptr;
    // Traffic monitor; null while the monitor is hidden.
    std::atomic<MonitorSink*> m_pMonitor{nullptr};

    // --- state that other modules read ----------------------------------------------------
    uint32_t m_EventMask = 0;
    std::atomic<int32_t> m_nThreads{0};
    std::atomic<int32_t> m_nErrors{0};
    platform::SerialPort m_hPort;

    platform::Event m_hWriteDone;
    platform::Event m_hStopReader;
    platform::Event m_hCommEvent;
    platform::Event m_hStopChecker;
    platform::Event m_hReaderReady;

    int32_t m_State = 0; // 0 not identified, 2 identified by the search
    char m_szReply[255] = {};
    char m_szModel[255] = {};
    char m_szSerial[255] = {};
    char m_szVersion[255] = {};
    char16_t m_szDevice[kMessageSize] = {}; // device paths on POSIX can be long: kept whole
    char m_szPortName[kMessageSize] = {};
    char16_t m_szMessage[kMessageSize] = {};

    uint8_t m_RxBuf[kRxBufSize + 1] = {}; // one more for the terminator of the ident text
    int32_t m_nRx = 0;

    struct Command {
        std::atomic<int32_t> Use{0};
        platform::Event hEvent;
        uint8_t Tx[kFrameSize] = {};
        int32_t nTx = 0;
        uint8_t Rx[kFrameSize] = {};
        int32_t nRx = 0;
        bool cut = false;       // the delivery was longer than Rx: it decodes as an overflow
        bool delivered = false; // this command has its reply: later bytes wait for the next
    } m_Command;

    // Received bytes dropped because m_RxBuf was full (unsolicited data), since ResetState.
    std::atomic<int32_t> m_nDropped{0};
    // Replies not taken because their checksum did not match, since ResetState.
    std::atomic<int32_t> m_nDamaged{0};

    // The link's private working state; the link module may add to it.
private:
    void ReadDataFromPort();
    void ReadQueued();
    void TraceReadWay();
    int Deliver(bool cut);
    int DamagedReply(unsigned timeoutMs);
    int PrepareRecord(const uint8_t* raw, int length);
    // Formats message `messageId` with the system error code and `name` into `text`.
    void PutText(char16_t* text, size_t cap, int messageId, int code, const char16_t* name);
    // Formats message `messageId` with the calling thread's last error, traces it and, when
    // `keep`, puts it into m_szMessage.
    void SetMessage(int messageId, bool keep);
    bool SearchPause(unsigned ms); // true when the search was aborted meanwhile
    void RunChecker();
    void RunReader();
    static int WaitForEnd(platform::Event& ended, unsigned timeoutMs);

    CheckerProc m_CheckerProc = nullptr;
    CardReadProc m_CardReadProc = nullptr;
    platform::Event* m_pSearchAbort = nullptr;
    platform::Thread m_hReader;
    platform::Thread m_hChecker;
    platform::Event m_hReaderAbort; // cooperative abort after the stop time-out
    platform::Event m_hCheckerAbort;
    platform::Event m_hReaderEnded; // set as the thread's very last act
    platform::Event m_hCheckerEnded;
    std::atomic<bool> m_readerDone{false}; // ThreadFinished ran for that thread
    std::atomic<bool> m_checkerDone{false};
    // Set with m_hCheckerAbort: a poller whose waits keep failing cannot see the event, but
    // still ends when it is aborted.
    std::atomic<bool> m_checkerAborting{false};
    mutable std::mutex m_lastCardLock;
    CardRecord m_LastCard;
    std::mutex m_rxLock; // orders the reply slot between SendCommand and the reader
    std::mutex m_messageLock;
    // The pending command's reply did not come in time: a fatal error that follows names it.
    std::atomic<bool> m_replyTimedOut{false};
    // Since when the replies have failed their checksum, one after another (the sending
    // thread's; 0: the last reply was sound). Milliseconds of a steady clock.
    int64_t m_damagedSinceMs = 0;
    uint8_t m_monitorBuf[kFrameSize] = {};       // reader only: a delivered reply, key bytes masked
    platform::SerialPort::ReadWay m_tracedWay{}; // reader only: the way last traced
};
