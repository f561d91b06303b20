#include "app/desk/journal_export.h"

#include "app/desk/journal_model.h"
#include "app/desk/report_table.h"
#include "res/string_ids.h"
#include "res/ui/ui_text.h"

#include <QSaveFile>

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

namespace {

// The texts of the columns that are names of numbers, as UTF-8, read once per export.
class NameCache {
public:
    explicit NameCache(const QHash<int, QString>& captions) : m_captions(captions) {}
    const QByteArray& Kind(int32_t kind) {
        return Find(m_kinds, kind, [&] {
            return QString::fromStdU16String(std::u16string(JournalKindName(kind)));
        });
    }
    const QByteArray& Outcome(int32_t outcome) {
        return Find(m_outcomes, outcome, [&] {
            return QString::fromStdU16String(std::u16string(JournalOutcomeName(outcome)));
        });
    }
    const QByteArray& Locker(int32_t locker) {
        return Find(m_lockers, locker,
                    [&] { return CJournalModel::LockerText(locker, m_captions); });
    }

private:
    template <typename Text>
    const QByteArray& Find(QHash<int32_t, QByteArray>& cache, int32_t key, Text text) {
        auto it = cache.find(key);
        if (it == cache.end())
            it = cache.insert(key, text().toUtf8());
        return *it;
    }
    const QHash<int, QString>& m_captions;
    QHash<int32_t, QByteArray> m_kinds, m_outcomes, m_lockers;
};

void AppendNumber(QByteArray& line, int32_t n) {
    if (n >= 0)
        line.append(QByteArray::number(n));
}

void AppendBytes(QByteArray& line, const QByteArray& field) {
    AppendCsvField(line, std::string_view(field.constData(), static_cast<size_t>(field.size())));
}

} // namespace

// The bytes of each row are made straight from the file's UTF-8, with the texts the window
// shows (CJournalModel::RowTexts) and the quoting of CsvField: no row becomes a QString.
bool CJournalExport::Run(QString& error) {
    CJournalReader reader;
    std::u16string why;
    if (!reader.Open(m_journalPath, why)) {
        error = UiText(IDS_EXPORT_NO_JOURNAL).arg(QString::fromStdU16String(why));
        return false;
    }
    // Written whole or not at all: a failed or cancelled export leaves no half file behind.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly)) {
        error = file.errorString();
        return false;
    }
    QByteArray out("\xEF\xBB\xBF");
    {
        QStringList heads;
        for (const QString& h : CJournalModel::Headers())
            heads << CsvField(h);
        out += heads.join(QLatin1Char(';')).toUtf8() + "\r\n";
    }
    const QByteArray normal = UiText(IDS_LOCKER_BATTERY_OK).toUtf8();
    const QByteArray low = UiText(IDS_LOCKER_BATTERY_LOW).toUtf8();
    NameCache names(m_captions);
    auto row = [&](const JournalRowView& r) {
        AppendCsvField(out, r.time);
        out.append(';');
        AppendBytes(out, names.Kind(r.kind));
        out.append(';');
        AppendCsvField(out, r.card);
        out.append(';');
        AppendBytes(out, names.Locker(r.locker));
        out.append(';');
        AppendNumber(out, r.occupied);
        out.append(';');
        AppendNumber(out, r.limit);
        out.append(';');
        if (r.battery >= 0)
            out.append(r.battery == 0 ? normal : low);
        out.append(';');
        AppendBytes(out, names.Outcome(r.outcome));
        out.append(';');
        AppendCsvField(out, r.detail);
        out.append("\r\n");
    };
    // One view of the file from the first page to the last: rows written meanwhile (the
    // station works on) are not half in the file.
    reader.BeginRead();
    JournalCursor cursor;
    bool ok = true;
    for (;;) {
        if (m_cancel) {
            m_cancelled = true;
            ok = false;
            break;
        }
        const int n = reader.PageEach(m_filter, cursor, kPageRows, row, why);
        if (n < 0) {
            error = UiText(IDS_EXPORT_READ_FAILED).arg(QString::fromStdU16String(why));
            ok = false;
            break;
        }
        m_rows += n;
        if (file.write(out) != out.size()) {
            error = file.errorString();
            ok = false;
            break;
        }
        out.clear();
        if (n < kPageRows)
            break;
    }
    reader.EndRead();
    if (!ok) {
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        error = file.errorString();
        return false;
    }
    return true;
}
