#pragma once
// The journal as a table for the reports window: a model over the journal's queries. Only
// the count and the pages on show are read, so a year of events opens at once.
#include "journal/journal_reader.h"

#include <QAbstractTableModel>
#include <QHash>
#include <map>
#include <vector>

class CJournalModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int kPageRows = 200;
    enum Column { Time, Kind, Card, Locker, Occupied, Limit, Battery, Outcome, Detail, Columns };

    explicit CJournalModel(QObject* parent = nullptr);

    // Opens the journal file (again); false with the reason when it cannot be read yet.
    bool Open(const std::u16string& path, QString& error);
    bool IsOpen() const { return m_reader.IsOpen(); }
    // Applies a filter: counts again and drops the pages read. False with the reason.
    bool SetFilter(const JournalFilter& filter, QString& error);
    const JournalFilter& Filter() const { return m_filter; }
    long long Total() const { return m_count; }
    // Counts the rows written since (new rows arrived); the rows on show are read again.
    bool Reload(QString& error);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;

    // The lockers' captions by number: the locker column shows them beside the number.
    void SetCaptions(QHash<int, QString> captions);
    const QHash<int, QString>& Captions() const { return m_captions; }
    // The texts of one row as shown; for exports.
    static QStringList RowTexts(const JournalRow& row, const QHash<int, QString>& captions = {});
    // "7 (A-07)", or "21" when the caption is the number.
    static QString LockerText(int32_t locker, const QHash<int, QString>& captions);
    static QStringList Headers();
    CJournalReader& Reader() { return m_reader; }

private:
    const JournalRow* Row(int row) const;
    bool CountAll(std::u16string& why);
    CJournalReader m_reader;
    JournalFilter m_filter;
    long long m_count = 0;
    long long m_lastId = 0; // the newest row counted
    QHash<int, QString> m_captions;
    mutable std::map<long long, std::vector<JournalRow>> m_pages;
};
