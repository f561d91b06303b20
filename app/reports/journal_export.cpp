#include "app/reports/journal_export.h"

#include "app/reports/journal_model.h"
#include "app/reports/report_table.h"

CJournalExport::CJournalExport(std::u16string journalPath, JournalFilter filter,
                               QHash<int, QString> captions, QString path)
    : m_journalPath(std::move(journalPath)), m_filter(std::move(filter)),
      m_captions(std::move(captions)), m_path(std::move(path)) {}

CJournalExport::~CJournalExport() {
    m_cancel = true;
    if (m_thread.joinable())
        m_thread.join();
}

void CJournalExport::Start() {
    m_thread = std::thread([this] {
        QString error;
        const bool ok = Run(error);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_ok = ok;
            m_error = error;
        }
        m_finished = true;
    });
}

bool CJournalExport::Result(QString& error) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    error = m_error;
    return m_ok;
}

bool CJournalExport::Run(QString& error) {
    CJournalReader reader;
    std::u16string why;
    if (!reader.Open(m_journalPath, why)) {
        error = QStringLiteral("журнал недоступен: ") + QString::fromStdU16String(why);
        return false;
    }
    // One view of the file from the first page to the last: rows written meanwhile (the
    // station works on) are not half in the file.
    reader.BeginRead();
    JournalCursor cursor;
    std::vector<JournalRow> rows;
    size_t at = 0;
    bool last = false;
    const bool ok = WriteReportCsv(
        CJournalModel::Headers(),
        [&](QStringList& row) {
            if (at == rows.size()) {
                if (last)
                    return 0;
                if (m_cancel) {
                    m_cancelled = true;
                    return -1;
                }
                if (!reader.Page(m_filter, cursor, kPageRows, rows, why))
                    return -1;
                last = rows.size() < static_cast<size_t>(kPageRows);
                at = 0;
                if (rows.empty())
                    return 0;
            }
            row = CJournalModel::RowTexts(rows[at++], m_captions);
            ++m_rows;
            return 1;
        },
        m_path, error);
    reader.EndRead();
    if (!ok && m_cancelled)
        error.clear();
    else if (!ok && !why.empty())
        error = QStringLiteral("ошибка чтения журнала: ") + QString::fromStdU16String(why);
    return ok;
}
