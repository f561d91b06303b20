// CPort: listing, opening and configuring the serial port for the search and for work.
#include "link/port.h"

#include "common/format.h"
#include "common/strings.h"
#include "common/text.h"
#include "common/trace.h"
#include "link/port_failure.h"
#include "platform/serial_list.h"
#include "platform/utf_convert.h"

#include <cerrno>

namespace {
constexpr unsigned kQueueSize = 8192;

// The narrow name: the path's bytes into a fixed buffer, terminated, cut before a character
// that does not fit.
void ToNarrow(const char16_t* in, char* out, size_t cap) {
    const auto r = platform::utf::ToUtf8(in, out, cap - 1, platform::utf::OnError::KeepBytes);
    out[r.written] = 0;
}
} // namespace

int CPort::ListPorts(char16_t* text, PortNameList& list) {
    list.clear();
    platform::SerialListResult r = platform::ListSerialPorts(list);
    if (r.code != 0) {
        std::u16string path = Utf8ToUtf16(r.failedPath);
        PutText(text, kTextSize, r.failedStep ? r.failedStep : 187, r.code, path.c_str());
        return -1;
    }
    // Unreadable entries are skipped with a message; an entry of another kind makes the
    // result 2 (the rest is still listed), its message the one that stays.
    if (r.lastReadError != 0)
        PutText(text, kTextSize, 185, r.lastReadError, nullptr);
    if (r.otherType) {
        PutText(text, kTextSize, 186, static_cast<int>(r.typeFound), nullptr);
        return 2;
    }
    return 0;
}

int CPort::OpenForSearch(const char16_t* name, char16_t* text) {
    m_hPort.Close();
    // On this platform the port name is the device path itself; it is kept whole, and one
    // that does not fit is refused rather than cut into the path of another device.
    const size_t length = name ? TextLength(name) : 0;
    if (length >= kMessageSize) {
        m_szDevice[0] = 0;
        m_szPortName[0] = 0;
        PutText(text, kTextSize, 188, ENAMETOOLONG, name);
        return 1;
    }
    CopyText(m_szDevice, kMessageSize, name ? name : u"");
    ToNarrow(m_szDevice, m_szPortName, sizeof m_szPortName);

    if (int code = m_hPort.Open(m_szDevice); code != 0) {
        PutText(text, kTextSize, 188, code, m_szDevice);
        return 1;
    }
    if (!SetLineSettings(255)) {
        m_hPort.Close();
        return -1;
    }
    if (!SetLineSettings(2)) {
        PutText(text, kTextSize, 189, platform::LastError(), m_szDevice);
        m_hPort.Close();
        return 1;
    }
    if (!m_hPort.SetQueueSizes(kQueueSize, kQueueSize)) {
        PutText(text, kTextSize, 190, platform::LastError(), m_szDevice);
        m_hPort.Close();
        return 1;
    }
    if (!ClearTimeouts()) {
        PutText(text, kTextSize, 191, platform::LastError(), m_szDevice);
        m_hPort.Close();
        return 1;
    }
    return 0;
}

int CPort::StartWorking(char16_t* text) {
    if (int code = m_hPort.Open(m_szDevice); code != 0) {
        PutText(text, kTextSize, 188, code, m_szDevice);
        // The reader's own message follows and replaces this one: the reason is traced here.
        char16_t message[kTextSize], line[kMessageSize];
        PutText(message, kTextSize, 188, code, m_szDevice);
        FormatText(line, kMessageSize, u"StartWorking: %s %s", message,
                   OpenFailureReason(code).c_str());
        Trace(line);
        platform::SetLastError(code);
        return 1;
    }
    if (!m_hPort.SetQueueSizes(kQueueSize, kQueueSize)) {
        int code = platform::LastError();
        PutText(text, kTextSize, 190, code, m_szDevice);
        m_hPort.Close();
        return 1;
    }
    if (!SetLineSettings(2)) {
        int code = platform::LastError();
        PutText(text, kTextSize, 189, code, m_szDevice);
        m_hPort.Close();
        return 1;
    }
    if (!ClearTimeouts()) {
        int code = platform::LastError();
        PutText(text, kTextSize, 191, code, m_szDevice);
        m_hPort.Close();
        return 1;
    }
    return 0;
}

bool CPort::SetLineSettings(int code) {
    if (!m_hPort.IsOpen())
        return false;
    // The adapter's end marker 0xC0 is the event character on systems that have one; here the
    // reader wakes on any byte and applies the same delivery rule.
    switch (code) {
    case 2:
        return m_hPort.SetLine(115200);
    case 255:
        return m_hPort.SetLine(256000);
    default:
        return false;
    }
}

bool CPort::ClearTimeouts() {
    return m_hPort.IsOpen() && m_hPort.ClearTimeouts();
}
