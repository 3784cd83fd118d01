/*
 * Formats a byte vector as hex text for a test's messages.
 */
#include "bytes.hpp"

#include <cstdio>

std::string dump(const bytes& data) {
    constexpr std::size_t PER_LINE = 16;
    std::string text;
    char cell[24];
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (i % PER_LINE == 0) {
            std::snprintf(cell, sizeof cell, "%04zx:", i);
            text += cell;
        }
        std::snprintf(cell, sizeof cell, " %02x", data[i]);
        text += cell;
        // A short last line is ended here too: 18 bytes give lines of 16 and 2.
        if (i % PER_LINE == PER_LINE - 1 || i + 1 == data.size()) {
            text += '\n';
        }
    }
    return text + "(" + std::to_string(data.size()) + " bytes)\n";
}
