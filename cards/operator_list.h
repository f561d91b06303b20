#pragma once
// Operator cards: a list of operator records, each known by its 8-byte card key. The station
// has no source that fills it, so it stays empty for the whole run and no card is ever an
// operator card; the read still looks it up, so that a filled list would work at once.
#include <cstdint>
#include <mutex>
#include <vector>

struct OperatorRecord {
    uint8_t key[8] = {};
};

class COperatorList {
public:
    // Walks the list in order; the first record whose key equals all 8 bytes is copied to
    // `found` (when given) and the result is true.
    bool Find(const uint8_t key[8], OperatorRecord* found = nullptr) const;
    void Add(const OperatorRecord& record);
    void Clear();

private:
    // The polling thread looks up while another thread might fill or clear the list.
    mutable std::mutex m_lock;
    std::vector<OperatorRecord> m_records;
};

// The station's one operator list, used by every card read.
COperatorList& StationOperators();
