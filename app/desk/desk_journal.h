#pragma once
// What happens at the desk, turned into journal events: searches, the adapter found, the
// link lost, cards laid and taken off, locker writes. The writing happens on the journal's
// own thread; its failure and each written batch are reported on the user-interface thread.
#include "cards/card_record.h"
#include "journal/journal_writer.h"

#include <QObject>
#include <QString>

class CPort;

class CDeskJournal : public QObject {
    Q_OBJECT
public:
    explicit CDeskJournal(QObject* parent = nullptr);
    ~CDeskJournal() override;

    void Start(const std::u16string& path);
    const std::u16string& Path() const { return m_path; }
    bool Failed() const { return m_writer.Failed(); }
    CJournalWriter& Writer() { return m_writer; }

    // `detail`: what started it when no click did (a port appeared).
    void SearchStarted(const std::u16string& detail = {});
    // `found`: the search ended with the adapter (whose identification `port` holds).
    void SearchEnded(bool found, const CPort& port);
    void LinkLost(const QString& reason);
    // Every change of the card on the adapter.
    void CardChanged(const CardRecord& card);
    void LockerWritten(int locker, JournalOutcome outcome, const QString& reason);

signals:
    void JournalFailed(const QString& reason); // once per failure
    void JournalRecovered();                   // written again after a failure
    void Written();

private:
    void Post(JournalEvent e);
    CJournalWriter m_writer;
    std::u16string m_path;
    CardRecord m_last{}; // the card on the adapter as the journal last saw it
};

// The events a change from `last` to `card` makes; what a card row holds (never the key).
std::vector<JournalEvent> CardChangeEvents(const CardRecord& last, const CardRecord& card);
