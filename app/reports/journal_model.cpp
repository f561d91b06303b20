#include "app/reports/journal_model.h"

#include <QColor>

namespace {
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
    bool ok = m_reader.Open(path, why) && m_reader.Count(m_filter, m_count, why);
    if (!ok) {
        error = QString::fromStdU16String(why);
        m_count = 0;
    }
    endResetModel();
    return ok;
}

bool CJournalModel::SetFilter(const JournalFilter& filter, QString& error) {
    m_filter = filter;
    return Reload(error);
}

bool CJournalModel::Reload(QString& error) {
    beginResetModel();
    m_pages.clear();
    std::u16string why;
    const bool ok = m_reader.Count(m_filter, m_count, why);
    if (!ok) {
        m_count = 0;
        error = QString::fromStdU16String(why);
    }
    endResetModel();
    return ok;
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
    return {QStringLiteral("Время"),   QStringLiteral("Событие"), QStringLiteral("Карта"),
            QStringLiteral("Шкафчик"), QStringLiteral("Занято"),  QStringLiteral("Лимит"),
            QStringLiteral("Батарея"), QStringLiteral("Запись"),  QStringLiteral("Подробности")};
}

QStringList CJournalModel::RowTexts(const JournalRow& r) {
    QString battery;
    if (r.battery >= 0)
        battery = r.battery == 0 ? QStringLiteral("норма") : QStringLiteral("низкий заряд");
    return {QString::fromStdU16String(r.time),
            QString::fromStdU16String(std::u16string(JournalKindName(r.kind))),
            QString::fromStdU16String(r.card),
            Number(r.locker),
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
        const QStringList texts = RowTexts(*r);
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
