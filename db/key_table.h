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
    // Reads the keys afresh. True when `keys` holds a table to test cards against; false when
    // there is none to give. `error` gets the library's message whenever the read was not
    // whole, whatever the result.
    virtual bool LoadKeyTable(KeyTable& keys, std::u16string& error) = 0;
};
