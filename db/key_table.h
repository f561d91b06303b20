#pragma once
// The seven 8-byte card keys of table Crypt, and the source the card reader asks for them.
#include <cstdint>
#include <string>

struct KeyTable {
    uint8_t key[7][8] = {};
};

class KeyTableSource {
public:
    virtual ~KeyTableSource() = default;
    // Reads the keys afresh; `error` gets the library's message on failure.
    virtual bool LoadKeyTable(KeyTable& keys, std::u16string& error) = 0;
};
