#include "journal/journal_event.h"

std::u16string_view JournalKindName(int32_t kind) {
    switch (static_cast<JournalKind>(kind)) {
    case JournalKind::CardOn:
        return u"Карта положена";
    case JournalKind::CardOff:
        return u"Карта снята";
    case JournalKind::LockerWrite:
        return u"Запись шкафчика";
    case JournalKind::AdapterFound:
        return u"Адаптер найден";
    case JournalKind::LinkLost:
        return u"Связь с адаптером потеряна";
    case JournalKind::SearchStarted:
        return u"Поиск адаптера начат";
    case JournalKind::SearchEnded:
        return u"Поиск адаптера завершён";
    case JournalKind::JournalGap:
        return u"Перерыв в журнале";
    }
    return {};
}

std::u16string_view JournalOutcomeName(int32_t outcome) {
    switch (static_cast<JournalOutcome>(outcome)) {
    case JournalOutcome::Saved:
        return u"сохранено";
    case JournalOutcome::Waiting:
        return u"ожидает записи";
    case JournalOutcome::Failed:
        return u"ошибка";
    case JournalOutcome::Replaced:
        return u"заменено новой картой";
    case JournalOutcome::None:
        break;
    }
    return {};
}
