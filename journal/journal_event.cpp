#include "journal/journal_event.h"

#include "common/strings.h"
#include "res/string_ids.h"

std::u16string_view JournalKindName(int32_t kind) {
    switch (static_cast<JournalKind>(kind)) {
    case JournalKind::CardOn:
        return StringText(IDS_JOURNAL_CARD_ON);
    case JournalKind::CardOff:
        return StringText(IDS_JOURNAL_CARD_OFF);
    case JournalKind::LockerWrite:
        return StringText(IDS_JOURNAL_LOCKER_WRITE);
    case JournalKind::AdapterFound:
        return StringText(IDS_JOURNAL_ADAPTER_FOUND);
    case JournalKind::LinkLost:
        return StringText(IDS_JOURNAL_LINK_LOST);
    case JournalKind::SearchStarted:
        return StringText(IDS_JOURNAL_SEARCH_STARTED);
    case JournalKind::SearchEnded:
        return StringText(IDS_JOURNAL_SEARCH_ENDED);
    case JournalKind::JournalGap:
        return StringText(IDS_JOURNAL_GAP);
    case JournalKind::StationStarted:
        return StringText(IDS_JOURNAL_STATION_STARTED);
    case JournalKind::StationEnded:
        return StringText(IDS_JOURNAL_STATION_ENDED);
    }
    return {};
}

std::u16string_view JournalOutcomeName(int32_t outcome) {
    switch (static_cast<JournalOutcome>(outcome)) {
    case JournalOutcome::Saved:
        return StringText(IDS_JOURNAL_SAVED);
    case JournalOutcome::Waiting:
        return StringText(IDS_JOURNAL_WAITING);
    case JournalOutcome::Failed:
        return StringText(IDS_JOURNAL_FAILED);
    case JournalOutcome::Replaced:
        return StringText(IDS_JOURNAL_REPLACED);
    case JournalOutcome::None:
        break;
    }
    return {};
}
