#pragma once
// Journal times are local time as text, "YYYY-MM-DD hh:mm:ss", so that they sort as they read
// and a day range is a range of texts.
#include "platform/local_time.h"

#include <string>

std::u16string FormatJournalTime(const platform::LocalDateTime& t);
// The day `days` days before the day of `t`, as "YYYY-MM-DD" (the civil calendar).
std::u16string JournalDayBefore(const platform::LocalDateTime& t, int days);
