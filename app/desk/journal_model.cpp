#include "app/desk/journal_model.h"

#include "res/string_ids.h"
#include "res/ui/ui_text.h"

#include <QColor>

namespace {
constexpr int kColumnTime = 137; // "Время", the system's own column title
constexpr size_t kPagesKept = 16;

QString Number(int32_t n) {
    return n < 0 ? QString() : QString::number(n);
}
} // namespace

CJournalModel::CJournalModel(QObject* parent) : QAbstractTableModel(parent) {}

bool CJournalModel::Open(const std::u16string& path, QString& error) {
    beginResetModel();
    m_pages.clear();
    m_count = 0;
    std::u16string why;
    bool ok = m_reader.Open(path, why) && CountAll(why);
    if (!ok)
        error = QString::fromStdU16String(why);
    endResetModel();
    return ok;
}

bool CJournalModel::CountAll(std::u16string& why) {
    // The count and the last id from one view of the file: a row written between them would
    // otherwise be counted twice or never.
    m_reader.BeginRead();
    const bool ok = m_reader.Count(m_filter, m_count, why) && m_reader.MaxId(m_lastId, why);
    m_reader.EndRead();
    if (!ok)
        m_count = m_lastId = 0;
    return ok;
}

bool CJournalModel::SetFilter(const JournalFilter& filter, QString& error) {
    m_filter = filter;
    beginResetModel();
    m_pages.clear();
    std::u16string why;
    const bool ok = CountAll(why);
    if (!ok)
        error = QString::fromStdU16String(why);
    endResetModel();
    return ok;
}

bool CJournalModel::Reload(QString& error) {
    // Only the rows written since the last count are counted: they come first, newest first.
    std::u16string why;
    long long added = 0, last = m_lastId;
    m_reader.BeginRead();
    const bool ok =
        m_reader.CountSince(m_filter, m_lastId, added, why) && m_reader.MaxId(last, why);
    m_reader.EndRead();
    if (!ok) {
        error = QString::fromStdU16String(why);
        return false;
    }
    m_lastId = last;
    if (added > 0) {
        const long long shown = std::min<long long>(m_count, INT32_MAX);
        const long long now = std::min<long long>(m_count + added, INT32_MAX);
        if (now > shown)
            beginInsertRows({}, 0, static_cast<int>(now - shown) - 1);
        m_count += added;
        m_pages.clear(); // every page moved down
        if (now > shown)
            endInsertRows();
    }
    return true;
}

int CJournalModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid())
        return 0;
    return static_cast<int>(std::min<long long>(m_count, INT32_MAX));
}

int CJournalModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : Columns;
}

const JournalRow* CJournalModel::Row(int row) const {
    const long long page = row / kPageRows;
    auto it = m_pages.find(page);
    if (it == m_pages.end()) {
        if (m_pages.size() >= kPagesKept) // a few pages around the view are enough
            m_pages.erase(m_pages.begin());
        std::vector<JournalRow> rows;
        std::u16string error;
        auto* self = const_cast<CJournalModel*>(this);
        self->m_reader.Rows(m_filter, page * kPageRows, kPageRows, rows, error);
        it = m_pages.emplace(page, std::move(rows)).first;
    }
    const size_t at = static_cast<size_t>(row % kPageRows);
    return at < it->second.size() ? &it->second[at] : nullptr;
}

QStringList CJournalModel::Headers() {
    return {UiText(kColumnTime),
            UiText(IDS_JOURNAL_COLUMN_EVENT),
            UiText(IDS_JOURNAL_COLUMN_CARD),
            UiText(IDS_JOURNAL_COLUMN_LOCKER),
            UiText(IDS_JOURNAL_COLUMN_OCCUPIED),
            UiText(IDS_JOURNAL_COLUMN_LIMIT),
            UiText(IDS_JOURNAL_COLUMN_BATTERY),
            UiText(IDS_JOURNAL_COLUMN_WRITE),
            UiText(IDS_JOURNAL_COLUMN_DETAILS)};
}

void CJournalModel::SetCaptions(QHash<int, QString> captions) {
    m_captions = std::move(captions);
    if (m_count > 0)
        emit dataChanged(index(0, Locker), index(rowCount() - 1, Locker));
}

QString CJournalModel::LockerText(int32_t locker, const QHash<int, QString>& captions) {
    if (locker < 0)
        return {};
    const QString number = QString::number(locker);
    const auto it = captions.constFind(locker);
    if (it == captions.constEnd() || it->isEmpty() || *it == number)
        return number;
    return number + QStringLiteral(" (") + *it + QLatin1Char(')');
}

QStringList CJournalModel::RowTexts(const JournalRow& r, const QHash<int, QString>& captions) {
    QString battery;
    if (r.battery >= 0)
        battery = r.battery == 0 ? UiText(IDS_LOCKER_BATTERY_OK) : UiText(IDS_LOCKER_BATTERY_LOW);
    return {QString::fromStdU16String(r.time),
            QString::fromStdU16String(std::u16string(JournalKindName(r.kind))),
            QString::fromStdU16String(r.card),
            LockerText(r.locker, captions),
            Number(r.occupied),
            Number(r.limit),
            battery,
            QString::fromStdU16String(std::u16string(JournalOutcomeName(r.outcome))),
            QString::fromStdU16String(r.detail)};
}

QVariant CJournalModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    const JournalRow* r = Row(index.row());
    if (!r)
        return {};
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
        const QStringList texts = RowTexts(*r, m_captions);
        return index.column() < texts.size() ? texts[index.column()] : QString();
    }
    if (role == Qt::ForegroundRole && index.column() == Outcome &&
        r->outcome == static_cast<int>(JournalOutcome::Failed))
        return QColor(160, 0, 0);
    return {};
}

QVariant CJournalModel::headerData(int section, Qt::Orientation o, int role) const {
    if (o == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < Columns)
        return Headers()[section];
    return {};
}
