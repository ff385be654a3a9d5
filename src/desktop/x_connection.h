// Why an X display could not be opened, found out after SDL's X11 driver failed to open it
// (SDL says only "x11 not available"): the connection tried again as the X library makes it,
// its socket first, so that the message names the cause (no server listening there, the
// connection refused, an authorisation not accepted) and a retry is made only where the cause
// is one that passes.
#pragma once

#include <string>

namespace copperstar {

struct XConnectionCause {
    std::string text;     // what stopped the connection, one phrase without a newline
    bool passing = false; // it works now, or failed for want of room: worth another try
};

// The display as DISPLAY names it ([host]:number[.screen], or a socket path before the ':').
XConnectionCause whyNoXConnection(const char* displayName);

} // namespace copperstar
