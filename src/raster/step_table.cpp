#include "raster/step_table.h"

namespace copperstar {

void buildStepTable(int16_t* table) {
    for (int column = 0; column < 256; ++column)
        table[column] = 0;
    for (int row = 1; row < 128; ++row) {
        for (int column = 0; column < 256; ++column) {
            // column·256 read as signed 16-bit is s(column)·256; C++ division truncates toward
            // zero, as the 16-bit signed division does.
            const int16_t numerator = int16_t(uint16_t(column << 8));
            table[row * 256 + column] = int16_t(numerator / row);
        }
    }
}

} // namespace copperstar
