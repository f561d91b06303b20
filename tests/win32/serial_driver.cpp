#include "tests/win32/serial_driver.h"

#include "common/text.h"
#include "platform/win32/syscalls.h"

#include <algorithm>
#include <cwctype>
#include <deque>
#include <set>

namespace win32_test {

namespace {
constexpr ULONG_PTR kPending = 0x103; // STATUS_PENDING, as the driver leaves it in Internal
// Model handles stay below 2^31, so the platform layer's int keeps them positive, and far
// above the handle values the system hands out.
constexpr uintptr_t kHandleBase = 0x40000000;
const HKEY kListKey = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x3FFF0000));
constexpr const char16_t* kListPath = u"HARDWARE\\DEVICEMAP\\SERIALCOMM";

SerialDriverModel::Impl* g_impl = nullptr;

std::u16string Upper(std::u16string s) {
    for (char16_t& c : s)
        c = static_cast<char16_t>(std::towupper(c));
    return s;
}

// \\.\COM5 and COM5 name the same port.
std::u16string PortOfPath(const wchar_t* path) {
    std::u16string p = reinterpret_cast<const char16_t*>(path);
    if (p.rfind(u"\\\\.\\", 0) == 0)
        p = p.substr(4);
    return Upper(p);
}

void Complete(OVERLAPPED* ov, DWORD error, DWORD bytes) {
    ov->Internal = error;
    ov->InternalHigh = bytes;
    if (ov->hEvent)
        SetEvent(ov->hEvent);
}

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}
} // namespace

struct SerialDriverModel::Impl {
    struct Read {
        OVERLAPPED* ov;
        uint8_t* buf;
        DWORD want;
        bool timed;
        Millis deadline;
    };
    struct Write {
        OVERLAPPED* ov;
        DWORD bytes;
    };
    struct Port {
        Device device;
        bool present = true;
        HANDLE handle = nullptr; // the one open handle, or null
        DCB dcb{};
        COMMTIMEOUTS timeouts{};
        DWORD mask = 0;
        DWORD history = 0; // events of the mask that no wait has reported yet
        DWORD errors = 0;
        size_t inSize = 4096;
        std::deque<uint8_t> in;
        OVERLAPPED* wait = nullptr;
        DWORD* waitMask = nullptr;
        std::vector<Read> reads;
        std::vector<Write> writes;
        std::set<DWORD> rejected;
        // The driver does not wait for comm events: a wait ends at once with this error
        // (0: it waits), or WaitCommEvent is refused with it.
        DWORD waitFailsWith = 0;
        bool waitRefused = false;
    };
    struct Handle {
        std::u16string port;
        bool dead = false; // its device went away
    };
    struct Due {
        Millis at;
        std::u16string port;
        std::vector<uint8_t> bytes;
    };
    struct ListValue {
        std::u16string name;
        DWORD type;
        std::vector<uint8_t> data;
    };

    std::mutex mu;
    std::condition_variable cv;
    std::map<std::u16string, Port> ports;
    std::vector<std::u16string> order;
    std::map<HANDLE, Handle> handles;
    uintptr_t nextHandle = kHandleBase;
    std::vector<Due> due; // device bytes still to come
    bool writesAtOnce = false;
    bool listMissing = false;
    bool listed = false; // the list is `listedPorts`
    std::vector<std::u16string> listedPorts;
    std::vector<ListValue> extraValues;
    std::vector<ListValue> openList; // the list as it was when the key was opened
    bool stopping = false;
    const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    std::thread timer;

    Millis Now() const {
        return std::chrono::duration_cast<Millis>(std::chrono::steady_clock::now() - start);
    }
    Port* PortOf(HANDLE h, Handle** handle = nullptr) {
        auto it = handles.find(h);
        if (it == handles.end())
            return nullptr;
        if (handle)
            *handle = &it->second;
        return &ports[it->second.port];
    }
    bool Ours(HANDLE h) {
        std::lock_guard<std::mutex> lock(mu);
        return handles.count(h) != 0;
    }

    // Everything pending on the port ends with `error`.
    void AbortAll(Port& p, DWORD error) {
        if (p.wait) {
            *p.waitMask = 0;
            Complete(p.wait, error, 0);
            p.wait = nullptr;
        }
        for (Read& r : p.reads)
            Complete(r.ov, error, 0);
        p.reads.clear();
        for (Write& w : p.writes)
            Complete(w.ov, error, 0);
        p.writes.clear();
    }
    void Signal(Port& p, DWORD events) {
        p.history |= events & p.mask;
        if (p.wait && p.history) {
            *p.waitMask = p.history;
            p.history = 0;
            Complete(p.wait, 0, sizeof(DWORD));
            p.wait = nullptr;
        }
    }
    // Serves pending reads from the queue; `expired`: the ones whose time ran out end now.
    void ServeReads(Port& p, Millis now) {
        while (!p.reads.empty()) {
            Read& r = p.reads.front();
            const bool full = p.in.size() >= r.want;
            if (!full && !(r.timed && now >= r.deadline))
                break;
            const DWORD n = static_cast<DWORD>(std::min<size_t>(r.want, p.in.size()));
            std::copy_n(p.in.begin(), n, r.buf);
            p.in.erase(p.in.begin(), p.in.begin() + n);
            Complete(r.ov, 0, n);
            p.reads.erase(p.reads.begin());
        }
    }
    void Arrive(Port& p, const std::vector<uint8_t>& bytes) {
        if (!p.present || !p.handle || bytes.empty())
            return; // nobody listens: the bytes are lost on the line
        for (uint8_t b : bytes) {
            if (p.in.size() >= p.inSize) {
                p.errors |= CE_RXOVER;
                continue;
            }
            p.in.push_back(b);
        }
        DWORD events = EV_RXCHAR;
        if (std::find(bytes.begin(), bytes.end(), static_cast<uint8_t>(p.dcb.EvtChar)) !=
            bytes.end())
            events |= EV_RXFLAG;
        ServeReads(p, Now());
        Signal(p, events);
    }
    void Run() {
        std::unique_lock<std::mutex> lock(mu);
        while (!stopping) {
            const Millis now = Now();
            Millis next = now + Millis(1000);
            // Writes leave at once on the wire; their completion is reported here.
            for (auto& [name, p] : ports) {
                for (Write& w : p.writes)
                    Complete(w.ov, 0, w.bytes);
                p.writes.clear();
                ServeReads(p, now);
                for (Read& r : p.reads)
                    if (r.timed)
                        next = std::min(next, r.deadline);
            }
            std::stable_sort(due.begin(), due.end(),
                             [](const Due& a, const Due& b) { return a.at < b.at; });
            while (!due.empty() && due.front().at <= now) {
                Due d = std::move(due.front());
                due.erase(due.begin());
                Arrive(ports[d.port], d.bytes);
            }
            if (!due.empty())
                next = std::min(next, due.front().at);
            cv.wait_for(lock, next - now);
        }
    }
    void Schedule(const std::u16string& port, std::vector<Chunk> chunks) {
        for (Chunk& c : chunks)
            due.push_back({c.due, port, std::move(c.bytes)});
        cv.notify_all();
    }
    std::vector<ListValue> List() {
        std::vector<ListValue> out;
        int n = 0;
        for (const std::u16string& name : listed ? listedPorts : order) {
            ++n;
            if (!listed && !ports[name].present)
                continue;
            std::vector<uint8_t> data(
                reinterpret_cast<const uint8_t*>(name.c_str()),
                reinterpret_cast<const uint8_t*>(name.c_str() + name.size() + 1));
            out.push_back({u"\\Device\\Serial" + Utf8ToUtf16(std::to_string(n)), REG_SZ, data});
        }
        out.insert(out.end(), extraValues.begin(), extraValues.end());
        return out;
    }

    // --- the calls ---------------------------------------------------------------------------
    static HANDLE WINAPI CreateFileW(LPCWSTR path, DWORD access, DWORD share,
                                     LPSECURITY_ATTRIBUTES sa, DWORD disposition, DWORD flags,
                                     HANDLE templ) {
        Impl& m = *g_impl;
        std::lock_guard<std::mutex> lock(m.mu);
        auto it = m.ports.find(PortOfPath(path));
        if (it == m.ports.end()) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
        (void)access, (void)share, (void)sa, (void)disposition, (void)flags, (void)templ;
        Port& p = it->second;
        if (!p.present) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
        if (p.handle) {
            SetLastError(ERROR_ACCESS_DENIED);
            return INVALID_HANDLE_VALUE;
        }
        HANDLE h = reinterpret_cast<HANDLE>(m.nextHandle);
        m.nextHandle += 4;
        m.handles[h] = {it->first, false};
        p.handle = h;
        p.in.clear();
        p.history = 0;
        p.errors = 0;
        return h;
    }
    static BOOL WINAPI CloseHandle(HANDLE h) {
        Impl& m = *g_impl;
        {
            std::lock_guard<std::mutex> lock(m.mu);
            Handle* handle = nullptr;
            if (Port* p = m.PortOf(h, &handle)) {
                if (p->handle == h) {
                    m.AbortAll(*p, ERROR_OPERATION_ABORTED);
                    p->handle = nullptr;
                    p->mask = 0;
                }
                m.handles.erase(h);
                return TRUE;
            }
        }
        return ::CloseHandle(h);
    }
    // The port of a live handle, or null with the error the call must fail with.
    Port* Live(HANDLE h) {
        Handle* handle = nullptr;
        Port* p = PortOf(h, &handle);
        if (!p) {
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
        if (handle->dead) {
            SetLastError(ERROR_BAD_COMMAND);
            return nullptr;
        }
        return p;
    }
    static BOOL WINAPI GetCommState(HANDLE h, LPDCB dcb) {
        Impl& m = *g_impl;
        if (!m.Ours(h))
            return ::GetCommState(h, dcb);
        std::lock_guard<std::mutex> lock(m.mu);
        Port* p = m.Live(h);
        if (!p)
            return FALSE;
        *dcb = p->dcb;
        return TRUE;
    }
    static BOOL WINAPI SetCommState(HANDLE h, LPDCB dcb) {
        Impl& m = *g_impl;
        if (!m.Ours(h))
            return ::SetCommState(h, dcb);
        std::lock_guard<std::mutex> lock(m.mu);
        Port* p = m.Live(h);
        if (!p)
            return FALSE;
        if (p->rejected.count(dcb->BaudRate) || dcb->ByteSize < 5 || dcb->ByteSize > 8)
            return Fail(ERROR_INVALID_PARAMETER);
        p->dcb = *dcb;
        return TRUE;
    }
    static BOOL WINAPI GetCommTimeouts(HANDLE h, LPCOMMTIMEOUTS t) {
        Impl& m = *g_impl;
        if (!m.Ours(h))
            return ::GetCommTimeouts(h, t);
        std::lock_guard<std::mutex> lock(m.mu);
        Port* p = m.Live(h);
        if (!p)
            return FALSE;
        *t = p->timeouts;
        return TRUE;
    }
    static BOOL WINAPI SetCommTimeouts(HANDLE h, LPCOMMTIMEOUTS t) {
        Impl& m = *g_impl;
        if (!m.Ours(h))
            return ::SetCommTimeouts(h, t);
        std::lock_guard<std::mutex> lock(m.mu);
        Port* p = m.Live(h);
        if (!p)
            return FALSE;
        p->timeouts = *t;
        return TRUE;
    }
    static BOOL WINAPI SetupComm(HANDLE h, DWORD in, DWORD out) {
        Impl& m = *g_impl;
        if (!m.Ours(h))
            return ::SetupComm(h, in, out);
        std::lock_guard<std::mutex> lock(m.mu);
        Port* p = m.Live(h);
        if (!p)
            return FALSE;
        (void)out;
        p->inSize = in;
        return TRUE;
    }
    static BOOL WINAPI SetCommMask(HANDLE h, DWORD mask) {
        Impl& m = *g_impl;
        if (!m.Ours(h))
            return ::SetCommMask(h, mask);
        std::lock_guard<std::mutex> lock(m.mu);
        Port* p = m.Live(h);
        if (!p)
            return FALSE;
        p->mask = mask;
        p->history = 0;
        if (p->wait) { // a pending wait ends, reporting no event
            *p->waitMask = 0;
            Complete(p->wait, 0, sizeof(DWORD));
            p->wait = nullptr;
        }
        return TRUE;
    }
    static BOOL WINAPI WaitCommEvent(HANDLE h, LPDWORD mask, LPOVERLAPPED ov) {
        Impl& m = *g_impl;
        if (!m.Ours(h))
            return ::WaitCommEvent(h, mask, ov);
        std::unique_lock<std::mutex> lock(m.mu);
        Port* p = m.Live(h);
        if (!p)
            return FALSE;
        if (p->wait || !p->mask)
            return Fail(ERROR_INVALID_PARAMETER);
        if (p->waitFailsWith && p->waitRefused)
            return Fail(p->waitFailsWith);
        if (p->waitFailsWith && ov) {
            // Wine's serial ports: the wait is taken, and ends at once with an error.
            *mask = 0;
            ov->Internal = kPending;
            Complete(ov, p->waitFailsWith, 0);
            return Fail(ERROR_IO_PENDING);
        }
        if (p->history) {
            *mask = p->history;
            p->history = 0;
            if (ov)
                Complete(ov, 0, sizeof(DWORD));
            return TRUE;
        }
        if (!ov)
            return Fail(ERROR_INVALID_PARAMETER); // the link opens its ports overlapped
        ov->Internal = kPending;
        if (ov->hEvent)
            ResetEvent(ov->hEvent);
        p->wait = ov;
        p->waitMask = mask;
        return Fail(ERROR_IO_PENDING);
    }
    static BOOL WINAPI ClearCommError(HANDLE h, LPDWORD errors, LPCOMSTAT st) {
        Impl& m = *g_impl;
        if (!m.Ours(h))
            return ::ClearCommError(h, errors, st);
        std::lock_guard<std::mutex> lock(m.mu);
        Port* p = m.Live(h);
        if (!p)
            return FALSE;
        if (errors)
            *errors = p->errors;
        p->errors = 0;
        if (st) {
            *st = COMSTAT{};
            st->cbInQue = static_cast<DWORD>(p->in.size());
        }
        return TRUE;
    }
    static BOOL WINAPI PurgeComm(HANDLE h, DWORD flags) {
        Impl& m = *g_impl;
        if (!m.Ours(h))
            return ::PurgeComm(h, flags);
        std::lock_guard<std::mutex> lock(m.mu);
        Port* p = m.Live(h);
        if (!p)
            return FALSE;
        if (flags & PURGE_RXABORT) {
            for (Read& r : p->reads)
                Complete(r.ov, ERROR_OPERATION_ABORTED, 0);
            p->reads.clear();
        }
        if (flags & PURGE_TXABORT) {
            for (Write& w : p->writes)
                Complete(w.ov, ERROR_OPERATION_ABORTED, 0);
            p->writes.clear();
        }
        if (flags & PURGE_RXCLEAR)
            p->in.clear();
        return TRUE;
    }
    static BOOL WINAPI EscapeCommFunction(HANDLE h, DWORD function) {
        Impl& m = *g_impl;
        if (!m.Ours(h))
            return ::EscapeCommFunction(h, function);
        std::lock_guard<std::mutex> lock(m.mu);
        Port* p = m.Live(h);
        if (!p)
            return FALSE;
        if (function == SETDTR || function == CLRDTR)
            p->dcb.fDtrControl = function == SETDTR ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
        else if (function == SETRTS || function == CLRRTS)
            p->dcb.fRtsControl = function == SETRTS ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
        return TRUE;
    }
    static BOOL WINAPI ReadFile(HANDLE h, LPVOID buf, DWORD want, LPDWORD got, LPOVERLAPPED ov) {
        Impl& m = *g_impl;
        if (!m.Ours(h))
            return ::ReadFile(h, buf, want, got, ov);
        std::lock_guard<std::mutex> lock(m.mu);
        Port* p = m.Live(h);
        if (!p)
            return FALSE;
        const COMMTIMEOUTS& t = p->timeouts;
        // MAXDWORD interval with no totals: whatever is queued, at once.
        const bool atOnce = t.ReadIntervalTimeout == MAXDWORD &&
                            t.ReadTotalTimeoutMultiplier == 0 && t.ReadTotalTimeoutConstant == 0;
        if (p->in.size() >= want || atOnce) {
            const DWORD n = static_cast<DWORD>(std::min<size_t>(want, p->in.size()));
            std::copy_n(p->in.begin(), n, static_cast<uint8_t*>(buf));
            p->in.erase(p->in.begin(), p->in.begin() + n);
            if (got)
                *got = n;
            if (ov)
                Complete(ov, 0, n);
            return TRUE;
        }
        if (!ov)
            return Fail(ERROR_INVALID_PARAMETER);
        const DWORD total = t.ReadTotalTimeoutMultiplier * want + t.ReadTotalTimeoutConstant;
        ov->Internal = kPending;
        if (ov->hEvent)
            ResetEvent(ov->hEvent);
        p->reads.push_back(
            {ov, static_cast<uint8_t*>(buf), want, total != 0, m.Now() + Millis(total)});
        m.cv.notify_all();
        return Fail(ERROR_IO_PENDING);
    }
    static BOOL WINAPI WriteFile(HANDLE h, LPCVOID buf, DWORD length, LPDWORD sent,
                                 LPOVERLAPPED ov) {
        Impl& m = *g_impl;
        if (!m.Ours(h))
            return ::WriteFile(h, buf, length, sent, ov);
        std::unique_lock<std::mutex> lock(m.mu);
        Handle* handle = nullptr;
        Port* p = m.PortOf(h, &handle);
        if (!p || handle->dead)
            return Fail(p ? ERROR_BAD_COMMAND : ERROR_INVALID_HANDLE);
        // The device runs outside the driver's lock: it may drive the driver itself (unplug).
        // Only one thread writes to a port, so its bytes still reach the device in order.
        const std::u16string port = handle->port;
        Device device = p->device;
        if (device) {
            lock.unlock();
            std::vector<Chunk> answer = device(static_cast<const uint8_t*>(buf), length, m.Now());
            lock.lock();
            m.Schedule(port, std::move(answer));
            p = m.PortOf(h, &handle);
            if (!p)
                return Fail(ERROR_INVALID_HANDLE);
        }
        if (m.writesAtOnce || !ov) {
            if (sent)
                *sent = length;
            if (ov)
                Complete(ov, 0, length);
            return TRUE;
        }
        ov->Internal = kPending;
        if (ov->hEvent)
            ResetEvent(ov->hEvent);
        p->writes.push_back({ov, length});
        m.cv.notify_all();
        return Fail(ERROR_IO_PENDING);
    }
    static BOOL WINAPI GetOverlappedResult(HANDLE h, LPOVERLAPPED ov, LPDWORD n, BOOL wait) {
        Impl& m = *g_impl;
        if (!m.Ours(h))
            return ::GetOverlappedResult(h, ov, n, wait);
        std::unique_lock<std::mutex> lock(m.mu);
        if (ov->Internal == kPending) {
            if (!wait)
                return Fail(ERROR_IO_INCOMPLETE);
            lock.unlock();
            WaitForSingleObject(ov->hEvent, INFINITE);
            lock.lock();
        }
        *n = static_cast<DWORD>(ov->InternalHigh);
        if (ov->Internal != 0)
            return Fail(static_cast<DWORD>(ov->Internal));
        return TRUE;
    }
    static BOOL WINAPI CancelIoEx(HANDLE h, LPOVERLAPPED ov) {
        Impl& m = *g_impl;
        if (!m.Ours(h))
            return ::CancelIoEx(h, ov);
        std::lock_guard<std::mutex> lock(m.mu);
        Port* p = m.PortOf(h);
        if (!p)
            return Fail(ERROR_INVALID_HANDLE);
        bool found = false;
        if (p->wait && (!ov || p->wait == ov)) {
            *p->waitMask = 0;
            Complete(p->wait, ERROR_OPERATION_ABORTED, 0);
            p->wait = nullptr;
            found = true;
        }
        auto cancel = [&](auto& list) {
            for (auto it = list.begin(); it != list.end();) {
                if (!ov || it->ov == ov) {
                    Complete(it->ov, ERROR_OPERATION_ABORTED, 0);
                    it = list.erase(it);
                    found = true;
                } else {
                    ++it;
                }
            }
        };
        cancel(p->reads);
        cancel(p->writes);
        return found ? TRUE : Fail(ERROR_NOT_FOUND);
    }
    static LSTATUS WINAPI RegOpenKeyExW(HKEY root, LPCWSTR sub, DWORD options, REGSAM sam,
                                        PHKEY out) {
        if (root != HKEY_LOCAL_MACHINE || !sub ||
            Upper(reinterpret_cast<const char16_t*>(sub)) != Upper(kListPath))
            return ::RegOpenKeyExW(root, sub, options, sam, out);
        Impl& m = *g_impl;
        std::lock_guard<std::mutex> lock(m.mu);
        if (m.listMissing)
            return ERROR_FILE_NOT_FOUND;
        m.openList = m.List();
        *out = kListKey;
        return ERROR_SUCCESS;
    }
    static LSTATUS WINAPI RegQueryInfoKeyW(HKEY key, LPWSTR cls, LPDWORD clsLen, LPDWORD reserved,
                                           LPDWORD subKeys, LPDWORD subKeyLen, LPDWORD clsMax,
                                           LPDWORD values, LPDWORD nameMax, LPDWORD dataMax,
                                           LPDWORD security, PFILETIME written) {
        if (key != kListKey)
            return ::RegQueryInfoKeyW(key, cls, clsLen, reserved, subKeys, subKeyLen, clsMax,
                                      values, nameMax, dataMax, security, written);
        Impl& m = *g_impl;
        std::lock_guard<std::mutex> lock(m.mu);
        DWORD longestName = 0, longestData = 0;
        for (const ListValue& v : m.openList) {
            longestName = std::max<DWORD>(longestName, static_cast<DWORD>(v.name.size()));
            longestData = std::max<DWORD>(longestData, static_cast<DWORD>(v.data.size()));
        }
        if (values)
            *values = static_cast<DWORD>(m.openList.size());
        if (nameMax)
            *nameMax = longestName;
        if (dataMax)
            *dataMax = longestData;
        if (subKeys)
            *subKeys = 0;
        return ERROR_SUCCESS;
    }
    static LSTATUS WINAPI RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLen,
                                        LPDWORD reserved, LPDWORD type, LPBYTE data,
                                        LPDWORD dataLen) {
        if (key != kListKey)
            return ::RegEnumValueW(key, index, name, nameLen, reserved, type, data, dataLen);
        Impl& m = *g_impl;
        std::lock_guard<std::mutex> lock(m.mu);
        if (index >= m.openList.size())
            return ERROR_NO_MORE_ITEMS;
        const ListValue& v = m.openList[index];
        if (*nameLen <= v.name.size() || (dataLen && *dataLen < v.data.size()))
            return ERROR_MORE_DATA;
        std::copy(v.name.begin(), v.name.end(), reinterpret_cast<char16_t*>(name));
        name[v.name.size()] = 0;
        *nameLen = static_cast<DWORD>(v.name.size());
        if (type)
            *type = v.type;
        if (data)
            std::copy(v.data.begin(), v.data.end(), data);
        if (dataLen)
            *dataLen = static_cast<DWORD>(v.data.size());
        return ERROR_SUCCESS;
    }
    static LSTATUS WINAPI RegCloseKey(HKEY key) {
        return key == kListKey ? ERROR_SUCCESS : ::RegCloseKey(key);
    }
};

SerialDriverModel::SerialDriverModel() : m(std::make_unique<Impl>()) {
    g_impl = m.get();
    platform::sys::Win32Calls& c = platform::sys::Calls();
    c.CreateFileW = &Impl::CreateFileW;
    c.CloseHandle = &Impl::CloseHandle;
    c.GetCommState = &Impl::GetCommState;
    c.SetCommState = &Impl::SetCommState;
    c.GetCommTimeouts = &Impl::GetCommTimeouts;
    c.SetCommTimeouts = &Impl::SetCommTimeouts;
    c.SetupComm = &Impl::SetupComm;
    c.SetCommMask = &Impl::SetCommMask;
    c.WaitCommEvent = &Impl::WaitCommEvent;
    c.ClearCommError = &Impl::ClearCommError;
    c.PurgeComm = &Impl::PurgeComm;
    c.EscapeCommFunction = &Impl::EscapeCommFunction;
    c.ReadFile = &Impl::ReadFile;
    c.WriteFile = &Impl::WriteFile;
    c.GetOverlappedResult = &Impl::GetOverlappedResult;
    c.CancelIoEx = &Impl::CancelIoEx;
    c.RegOpenKeyExW = &Impl::RegOpenKeyExW;
    c.RegQueryInfoKeyW = &Impl::RegQueryInfoKeyW;
    c.RegEnumValueW = &Impl::RegEnumValueW;
    c.RegCloseKey = &Impl::RegCloseKey;
    m->timer = std::thread([this] { m->Run(); });
}

SerialDriverModel::~SerialDriverModel() {
    {
        std::lock_guard<std::mutex> lock(m->mu);
        m->stopping = true;
        for (auto& [name, p] : m->ports)
            m->AbortAll(p, ERROR_OPERATION_ABORTED);
    }
    m->cv.notify_all();
    m->timer.join();
    platform::sys::ResetCalls();
    g_impl = nullptr;
}

void SerialDriverModel::AddPort(const std::u16string& name, Device device) {
    std::lock_guard<std::mutex> lock(m->mu);
    const std::u16string key = Upper(name);
    Impl::Port& p = m->ports[key];
    p.device = std::move(device);
    p.dcb.DCBlength = sizeof(DCB);
    p.dcb.BaudRate = 9600;
    p.dcb.ByteSize = 8;
    p.dcb.fBinary = TRUE;
    p.dcb.fDtrControl = DTR_CONTROL_ENABLE; // as a driver starts, before the station sets it
    p.dcb.fRtsControl = RTS_CONTROL_ENABLE;
    if (std::find(m->order.begin(), m->order.end(), key) == m->order.end())
        m->order.push_back(key);
}

void SerialDriverModel::Unplug(const std::u16string& name) {
    std::lock_guard<std::mutex> lock(m->mu);
    Impl::Port& p = m->ports[Upper(name)];
    p.present = false;
    m->AbortAll(p, ERROR_OPERATION_ABORTED);
    if (p.handle)
        m->handles[p.handle].dead = true;
    p.in.clear();
}

void SerialDriverModel::Plug(const std::u16string& name) {
    std::lock_guard<std::mutex> lock(m->mu);
    Impl::Port& p = m->ports[Upper(name)];
    p.present = true;
    if (p.handle && m->handles[p.handle].dead)
        p.handle = nullptr; // the old handle stays dead; a new open gets the device
}

void SerialDriverModel::Inject(const std::u16string& name, const std::vector<uint8_t>& bytes) {
    std::lock_guard<std::mutex> lock(m->mu);
    m->Arrive(m->ports[Upper(name)], bytes);
}

bool SerialDriverModel::AbortWait(const std::u16string& name) {
    std::lock_guard<std::mutex> lock(m->mu);
    Impl::Port& p = m->ports[Upper(name)];
    if (!p.wait)
        return false;
    *p.waitMask = 0;
    Complete(p.wait, ERROR_OPERATION_ABORTED, 0);
    p.wait = nullptr;
    return true;
}

void SerialDriverModel::FailCommWaits(const std::u16string& name, DWORD error, bool refused) {
    std::lock_guard<std::mutex> lock(m->mu);
    Impl::Port& p = m->ports[Upper(name)];
    p.waitFailsWith = error;
    p.waitRefused = refused;
}

void SerialDriverModel::RejectBaud(const std::u16string& name, DWORD baud) {
    std::lock_guard<std::mutex> lock(m->mu);
    m->ports[Upper(name)].rejected.insert(baud);
}

void SerialDriverModel::SetWritesCompleteAtOnce(bool on) {
    std::lock_guard<std::mutex> lock(m->mu);
    m->writesAtOnce = on;
}

void SerialDriverModel::SetListMissing(bool missing) {
    std::lock_guard<std::mutex> lock(m->mu);
    m->listMissing = missing;
}

void SerialDriverModel::SetListedPorts(const std::vector<std::u16string>& names) {
    std::lock_guard<std::mutex> lock(m->mu);
    m->listed = true;
    m->listedPorts = names;
}

void SerialDriverModel::ClearListedPorts() {
    std::lock_guard<std::mutex> lock(m->mu);
    m->listed = false;
    m->listedPorts.clear();
}

void SerialDriverModel::AddListValue(const std::u16string& name, DWORD type,
                                     const std::vector<uint8_t>& data) {
    std::lock_guard<std::mutex> lock(m->mu);
    m->extraValues.push_back({name, type, data});
}

DCB SerialDriverModel::State(const std::u16string& name) {
    std::lock_guard<std::mutex> lock(m->mu);
    return m->ports[Upper(name)].dcb;
}

COMMTIMEOUTS SerialDriverModel::Timeouts(const std::u16string& name) {
    std::lock_guard<std::mutex> lock(m->mu);
    return m->ports[Upper(name)].timeouts;
}

DWORD SerialDriverModel::Mask(const std::u16string& name) {
    std::lock_guard<std::mutex> lock(m->mu);
    return m->ports[Upper(name)].mask;
}

bool SerialDriverModel::IsOpen(const std::u16string& name) {
    std::lock_guard<std::mutex> lock(m->mu);
    return m->ports[Upper(name)].handle != nullptr;
}

SerialDriverModel::Millis SerialDriverModel::Now() const {
    return m->Now();
}

} // namespace win32_test
