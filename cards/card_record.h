#pragma once
// The card record sits below the link, which keeps the last one; this name stays for the
// card modules that include it here.
#include "common/card_record.h"
