// The settings dialog's two settings in the settings file's text.
#include "saver/settings_model.h"

#include <array>
#include <cstddef>

#include "windowed/config_file.h"

namespace copperstar {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// The setting a line names (the text before its '=', blanks trimmed), or empty for a blank
// line, a comment or a line without '='.
std::string_view settingOf(std::string_view line) {
    // The result is a view into line, so it lives only as long as the text behind it. A '#' marks
    // a comment only as the first character after the blanks, and a line such as "= 5" also gives
    // an empty name.
    std::size_t start = 0;
    while (start < line.size() && isBlank(line[start]))
        ++start;
    if (start == line.size() || line[start] == '#')
        return {};
    const std::size_t equals = line.find('=', start);
    if (equals == std::string_view::npos)
        return {};
    std::size_t end = equals;
    while (end > start && isBlank(line[end - 1]))
        --end;
    return line.substr(start, end - start);
}

} // namespace

// Values the text doesn't set come from the defaults of HostOptions, not from those of
// SaverSettings.
SaverSettings readSaverSettings(std::string_view text) {
    HostOptions options;
    applyConfigText(text, "", nullptr, options);
    return {options.scaling, options.squarePixels};
}

std::string writeSaverSettings(std::string_view text, const SaverSettings& settings) {
    const std::size_t firstEnd = text.find('\n');
    // The test for firstEnd > 0 keeps the look at the preceding character inside the text when it
    // begins with "\n".
    const std::string_view eol =
        firstEnd != std::string_view::npos && firstEnd > 0 && text[firstEnd - 1] == '\r' ? "\r\n"
                                                                                         : "\n";
    // names, lines and written share one index, so a setting's name, its new line and its flag
    // must stay in the same order.
    const std::array<std::string_view, 2> names = {"scaling", "square-pixels"};
    const std::array<std::string, 2> lines = {
        std::string("scaling = ") + scalingName(settings.scaling),
        std::string("square-pixels = ") + (settings.squarePixels ? "yes" : "no")};
    std::array<bool, 2> written = {false, false};
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
        std::string_view line = text.substr(at, next - at);
        // line keeps its own ending and is what gets copied out; body, without "\r\n" or "\n",
        // serves only to find the name.
        std::string_view body = line;
        if (body.ends_with('\n'))
            body.remove_suffix(1);
        if (body.ends_with('\r'))
            body.remove_suffix(1);
        at = next;
        const std::string_view name = settingOf(body);
        bool replaced = false;
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (name != names[i])
                continue;
            // Set for repeats too, so that they are dropped. With "scaling = a", "# x", "scaling =
            // b", the first line is rewritten, the comment copied, the third line left out and
            // square-pixels added at the end.
            replaced = true;
            if (!written[i]) {
                out += lines[i];
                out += eol;
                written[i] = true;
            }
        }
        if (replaced)
            continue;
        out += line;
        if (!line.ends_with('\n'))
            out += eol; // a last line without its end gets one before what is added
    }
    // Only settings that no line named are still unwritten here. An empty text skips the loop
    // above and gets both lines, scaling first.
    for (std::size_t i = 0; i < names.size(); ++i)
        if (!written[i]) {
            out += lines[i];
            out += eol;
        }
    return out;
}

} // namespace copperstar
