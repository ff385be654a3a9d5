// The text left on the console when the intro ends. Code page 437: FEh is the square bullet.
#include "frame/program.h"

namespace copperstar {

// clang-format off
const uint8_t closingText[] =
    "\xFE" " copperstar: a ring of polished copper turning in front of its title,\r\n"
    "  320x200 in 256 colours at 70 ticks a second, a 1990s PC intro\r\n"
    "  rebuilt in C++20 with integer arithmetic only.\r\n"
    "\r\n"
    "\xFE" " Thank you for watching, and thanks to all who keep old intros alive.\r\n"
    "\xFE" " The sphere map and the title lettering are our own design.\r\n"
    "\xFE" " Frames can be kept: copperstar-capture writes PNG, GIF and more.\r\n"
    "\r\n"
    "          Source, notes and bug reports: see README.md\r\n"
    "          in the copperstar project. Frame captures and\r\n"
    "          findings are welcome there.\r\n"
    "$";
// clang-format on

} // namespace copperstar
