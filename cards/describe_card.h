#pragma once
// The one-line description of a card, as the top bar shows it.
#include "cards/card_record.h"

#include <cstddef>

constexpr size_t kDescriptionSize = 256; // 255 characters and the terminator

// Writes the description of `card` into `out` (kDescriptionSize characters).
void DescribeCard(const CardRecord& card, char16_t* out);
