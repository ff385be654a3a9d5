// The text left on the console when the intro ends. Code page 437: FEh is the square bullet.
#include "frame/program.h"

namespace copperstar {

#define BULLET "\xFE"
#define CRLF "\r\n"

const uint8_t closingText[] = BULLET " copperstar: a ring of polished copper turning in front of its title," CRLF
                              "  320x200 in 256 colours at 70 ticks a second, a 1990s PC intro" CRLF
                              "  rebuilt in C++20 with integer arithmetic only." CRLF
                              CRLF
                              BULLET " Thank you for watching, and thanks to all who keep old intros alive." CRLF
                              BULLET " The sphere map and the title lettering are our own design." CRLF
                              BULLET " Frames can be kept: copperstar-capture writes PNG, GIF and more." CRLF
                              CRLF
                              "          Source, notes and bug reports: see README.md" CRLF
                              "          in the copperstar project. Frame captures and" CRLF
                              "          findings are welcome there." CRLF
                              "$";

#undef BULLET
#undef CRLF

} // namespace copperstar
