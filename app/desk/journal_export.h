#pragma once
// The journal under a filter written to a CSV file on a thread of its own, page by page by
// key (each page costs the same wherever it starts), with its progress for the window and a
// way to stop it. A stopped or failed export leaves no file behind.
#include "journal/journal_reader.h"

#include <QHash>
#include <QString>
#include <atomic>
#include <mutex>
#include <thread>

class CJournalExport {
public:
    static constexpr int kPageRows = 2000;

    // `captions`: the lockers' captions by number, for the locker column.
    CJournalExport(std::u16string journalPath, JournalFilter filter, QHash<int, QString> captions,
                   QString path);
    ~CJournalExport(); // asks the thread to stop and waits for it
    CJournalExport(const CJournalExport&) = delete;
    CJournalExport& operator=(const CJournalExport&) = delete;

    void Start();
    void Cancel() { m_cancel = true; }
    bool Finished() const { return m_finished; }
    long long RowsWritten() const { return m_rows; }
    // After Finished: true when the file was written whole; false with the reason, or with an
    // empty reason when it was cancelled.
    bool Result(QString& error) const;
    bool Cancelled() const { return m_cancelled; }

    // The whole export on the caller's thread (what the thread runs).
    bool Run(QString& error);

private:
    const std::u16string m_journalPath;
    const JournalFilter m_filter;
    const QHash<int, QString> m_captions;
    const QString m_path;
    std::atomic<bool> m_cancel{false};
    std::atomic<bool> m_finished{false};
    std::atomic<bool> m_cancelled{false};
    std::atomic<long long> m_rows{0};
    mutable std::mutex m_mutex;
    bool m_ok = false;
    QString m_error;
    std::thread m_thread;
};
