#include "cards/operator_list.h"

#include <cstring>

bool COperatorList::Find(const uint8_t key[8], OperatorRecord* found) const {
    std::lock_guard<std::mutex> hold(m_lock);
    for (const OperatorRecord& record : m_records) {
        if (std::memcmp(record.key, key, sizeof record.key) == 0) {
            if (found)
                *found = record;
            return true;
        }
    }
    return false;
}

void COperatorList::Add(const OperatorRecord& record) {
    std::lock_guard<std::mutex> hold(m_lock);
    m_records.push_back(record);
}

void COperatorList::Clear() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_records.clear();
}

COperatorList& StationOperators() {
    static COperatorList list; // cleared with the other static objects when the program ends
    return list;
}
