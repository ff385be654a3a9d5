// Writes the manual page copperstar.conf(5) from its text (copperstar.conf.5.in) and the
// options' table: the line @SETTINGS@ becomes one entry for every key the settings file takes,
// with what --help says of the option, so the page lists exactly the keys the program reads.
// @VERSION@ and @DATE@ become the version and the month (SOURCE_DATE_EPOCH, else now), as
// help2man dates the other pages.
//   copperstar-settings-page TEMPLATE OUTPUT
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "windowed/options.h"

namespace {

// Text for roff: a minus sign is \-, a backslash \e.
std::string roff(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '-')
            out += "\\-";
        else if (c == '\\')
            out += "\\e";
        else
            out += c;
    }
    return out;
}

std::string settingEntries() {
    using copperstar::OptionKind;
    std::string out;
    for (const copperstar::OptionSpec& o : copperstar::optionTable()) {
        if (!o.setting)
            continue;
        out += ".TP\n";
        if (o.kind == OptionKind::yesNo) {
            out += ".BR " + roff(o.name) + " \" = \" yes \" | \" no\n";
            out += "yes: " + roff(o.help) + "; no: " + roff(o.helpNo) + ".\n";
            out += "On the command line:\n.BR \\-\\-" + roff(o.name) + " \" and \" \\-\\-no\\-" +
                   roff(o.name) + " .\n";
        } else {
            out += ".BI \"" + roff(o.name) + " = \" " +
                   roff(o.valueName != nullptr ? o.valueName : "VALUE") + "\n";
            out += roff(o.help) + ".\n";
            out += "On the command line:\n.BR \\-\\-" + roff(o.name) + " .\n";
        }
    }
    return out;
}

std::string month() {
    std::time_t when = std::time(nullptr);
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH"); epoch != nullptr && *epoch != 0)
        when = std::time_t(std::strtoll(epoch, nullptr, 10));
    char text[32];
    std::tm parts{};
    gmtime_r(&when, &parts);
    std::strftime(text, sizeof text, "%B %Y", &parts);
    return text;
}

void replaceAll(std::string& text, std::string_view from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: copperstar-settings-page TEMPLATE OUTPUT\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::ostringstream read;
    read << in.rdbuf();
    std::string page = read.str();
    if (!in || page.find("@SETTINGS@\n") == std::string::npos) {
        std::fprintf(stderr, "copperstar-settings-page: %s has no line @SETTINGS@\n", argv[1]);
        return 1;
    }
    std::string version = copperstar::hostVersionText(); // "copperstar 1.0.0\n"
    version.erase(version.find_last_not_of('\n') + 1);
    replaceAll(page, "@SETTINGS@\n", settingEntries());
    replaceAll(page, "@VERSION@", version);
    replaceAll(page, "@DATE@", month());
    std::ofstream out(argv[2], std::ios::binary);
    out << page;
    out.close();
    if (!out) {
        std::fprintf(stderr, "copperstar-settings-page: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
