#include "cards/describe_card.h"

#include "common/format.h"
#include "common/strings.h"
#include "common/text.h"

namespace {

void AppendCardCode(const CardRecord& card, char16_t* out) {
    char16_t part[8];
    for (int i = 0; i < 8; ++i) {
        FormatText(part, 8, u" %02X", static_cast<int>(card.data[kCardCode + i]));
        AppendText(out, kDescriptionSize, part);
    }
}

void AppendEmMarineCode(const CardRecord& card, char16_t* out) {
    const uint8_t* d = card.data;
    const int number = d[8] | (d[9] << 8);
    const int series = d[10];
    const int high = d[11] | (d[12] << 8);
    char16_t part[64];
    FormatText(part, 64, u" [%04X] %i, %i", high, series, number);
    AppendText(out, kDescriptionSize, part);
}

} // namespace

void DescribeCard(const CardRecord& card, char16_t* out) {
    int id = 275;
    bool withCode = false;
    switch (card.type) {
    case CARD_NONE:
        id = 270;
        break;
    case CARD_BLANK:
        id = 271;
        withCode = true;
        break;
    case CARD_MASTER:
        id = 272;
        withCode = true;
        break;
    case CARD_OPERATOR:
        id = 273;
        withCode = true;
        break;
    case CARD_CLIENT:
        id = 274;
        withCode = true;
        break;
    case CARD_EM_MARINE:
        id = 308;
        break;
    default:
        break;
    }
    LoadStringTo(id, out, kDescriptionSize);
    if (withCode)
        AppendCardCode(card, out);
    else if (card.type == CARD_EM_MARINE)
        AppendEmMarineCode(card, out);
}
