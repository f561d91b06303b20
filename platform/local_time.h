#pragma once
// The local date and time of the machine, for records that keep the day as well as the hour.
namespace platform {

struct LocalDateTime {
    int year, month, day, hour, minute, second, millisecond;
};
LocalDateTime NowLocalDateTime();

} // namespace platform
