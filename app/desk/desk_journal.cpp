#include "app/desk/desk_journal.h"

#include "cards/card_box_state.h"
#include "cards/describe_card.h"
#include "common/format.h"
#include "common/strings.h"
#include "common/text.h"
#include "link/port.h"
#include "res/string_ids.h"

#include <QMetaObject>
#include <QPointer>
#include <cstring>

namespace {

bool SameCard(const CardRecord& a, const CardRecord& b) {
    return a.type == b.type && std::memcmp(a.data, b.data, 32) == 0;
}

// What the top bar shows of the card: its type and its code, which never include the key.
JournalEvent CardEvent(JournalKind kind, const CardRecord& card) {
    JournalEvent e;
    e.kind = kind;
    e.cardType = card.type;
    char16_t text[kDescriptionSize] = {};
    DescribeCard(card, text);
    e.card = text;
    if (card.type == CARD_CLIENT) {
        const CardBoxState state = DecodeCardBoxState(card);
        e.locker = state.locker;
        e.limit = state.limit;
        if (state.valid) {
            e.occupied = state.occupied;
            e.battery = state.battery;
        } else {
            e.detail = StringText(IDS_DESK_CARD_UNREADABLE);
        }
    }
    return e;
}

std::u16string Latin(const char* text) {
    return Utf8ToUtf16(text);
}

} // namespace

std::vector<JournalEvent> CardChangeEvents(const CardRecord& last, const CardRecord& card) {
    std::vector<JournalEvent> events;
    if (SameCard(last, card))
        return events;
    if (last.type != CARD_NONE && last.type != CARD_UNKNOWN)
        events.push_back(CardEvent(JournalKind::CardOff, last));
    if (card.type != CARD_NONE)
        events.push_back(CardEvent(JournalKind::CardOn, card));
    return events;
}

CDeskJournal::CDeskJournal(QObject* parent) : QObject(parent) {}

CDeskJournal::~CDeskJournal() {
    m_writer.Stop();
}

void CDeskJournal::Start(const std::u16string& path) {
    m_path = path;
    // The writer's notices come from its thread: they reach this object through its queue,
    // and none arrives after it is gone.
    QPointer<CDeskJournal> self(this);
    const auto queued = [self, this](auto signal) {
        return [self, this, signal] {
            QMetaObject::invokeMethod(
                this,
                [self, signal] {
                    if (self)
                        signal(self.data());
                },
                Qt::QueuedConnection);
        };
    };
    m_writer.Start(
        {path},
        [self, this] {
            const QString reason = QString::fromStdU16String(m_writer.FailureText());
            QMetaObject::invokeMethod(
                this,
                [self, reason] {
                    if (self)
                        emit self->JournalFailed(reason);
                },
                Qt::QueuedConnection);
        },
        queued([](CDeskJournal* journal) { emit journal->Written(); }),
        queued([](CDeskJournal* journal) { emit journal->JournalRecovered(); }));
}

void CDeskJournal::Post(JournalEvent e) {
    m_writer.Post(std::move(e));
}

void CDeskJournal::SearchStarted(const std::u16string& detail) {
    JournalEvent e;
    e.kind = JournalKind::SearchStarted;
    e.detail = detail;
    Post(e);
    // The search leaves the link's card unknown: whatever lies on the adapter afterwards is
    // reported afresh.
    m_last = CardRecord{};
}

void CDeskJournal::SearchEnded(bool found, const CPort& port) {
    JournalEvent end;
    end.kind = JournalKind::SearchEnded;
    end.detail = StringText(found ? IDS_DESK_SEARCH_FOUND : IDS_DESK_SEARCH_STOPPED);
    Post(end);
    if (!found)
        return;
    JournalEvent e;
    e.kind = JournalKind::AdapterFound;
    const std::u16string model = Latin(port.m_szModel), serial = Latin(port.m_szSerial),
                         version = Latin(port.m_szVersion);
    const std::u16string_view device = port.m_szDevice;
    // Sized for the facts, so a long device path is kept whole.
    std::u16string detail(device.size() + model.size() + serial.size() + version.size() + 128,
                          u'\0');
    detail.resize(FormatTextArgs(detail.data(), detail.size(), StringText(IDS_DESK_ADAPTER),
                                 {device, std::u16string_view(model), std::u16string_view(serial),
                                  std::u16string_view(version)}));
    e.detail = std::move(detail);

    Post(e);
}

void CDeskJournal::LinkLost(const QString& reason) {
    JournalEvent e;
    e.kind = JournalKind::LinkLost;
    e.detail = reason.toStdU16String();
    Post(e);
}

void CDeskJournal::CardChanged(const CardRecord& card) {
    for (JournalEvent& e : CardChangeEvents(m_last, card))
        Post(std::move(e));
    m_last = card;
}

void CDeskJournal::LockerWritten(int locker, JournalOutcome outcome, const QString& reason) {
    JournalEvent e;
    e.kind = JournalKind::LockerWrite;
    e.locker = locker;
    e.outcome = outcome;
    e.detail = reason.toStdU16String();
    Post(e);
}
