// The windowed programs' start: the command line (--help, --version and a usage error end it
// there), the settings file, then the command line again over the settings. What is written and
// where, and where the settings file is, are the system's.
#pragma once

#include <cstddef>
#include <string>

#include "windowed/config_file.h"
#include "windowed/options.h"

namespace copperstar {

class StartUpSystem {
  public:
    // --help's or --version's text (what: "help", "version") on standard output; the exit status.
    virtual int writeOut(const std::string& text, const char* what) = 0;
    // One line for the user (standard error), without the program's name.
    virtual void sayLine(const std::string& line) = 0;
    // The settings file read when the command line names none; empty where there is none.
    virtual std::string defaultSettingsPath() = 0;
    // The user's home folder for "~/" in the settings; nullptr where it is not known.
    virtual const char* home() = 0;

  protected:
    ~StartUpSystem() = default;
};

struct StartUp {
    bool run = false; // false: the program ends with status
    int status = 0;
    HostParse parse;
};

// The settings file's text is read through load. A settings file the command line names must be
// there (status 1 where it cannot be read); the default one may be missing.
StartUp startUp(int argc, char** argv, const HostHelpText& help, StartUpSystem& system,
                ConfigLoader load);

// Writes size bytes of data to standard output and flushes it: 0 where all of it arrived, else
// the errno of the failure (EIO where the C library gave none).
int writeStandardOutput(const char* data, std::size_t size);

// Writes text (what: "help", "closing text") to standard output: empty where all of it arrived,
// else the line that says why not, without the program's name: standard output was closed when
// the program started (outputClosed: nothing is written), or the system's error.
std::string writeStandardOutputOrSay(const std::string& text, const char* what,
                                     bool outputClosed = false);

} // namespace copperstar
