// The standard streams of a program on a POSIX system: descriptors 0-2 that are closed when it
// starts are opened on the null device, before anything else opens a file or a connection, so
// that none of those takes their numbers (a display connection would otherwise become standard
// output, and the closing text would be written into it). Called first thing in main by the
// desktop program and the capture tool.
#pragma once

namespace copperstar {

// True when standard output was one of them: what is written there goes nowhere, and the
// program reports it as not written.
bool openClosedStandardStreams();

} // namespace copperstar
