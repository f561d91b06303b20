#include <windows.h>

#include "platform/local_time.h"

namespace platform {

LocalDateTime NowLocalDateTime() {
    SYSTEMTIME t;
    GetLocalTime(&t);
    return {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
}

} // namespace platform
