// Build-time helper: writes a binary block as a C++ source file holding one constant array.
//   copperstar-embed [--packed] <input> <output.cpp> <symbol>
// With --packed the array holds the block packed as runs (tools/pack_runs.h), for unpackRuns.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pack_runs.h"

int main(int argc, char** argv) {
    const bool packed = argc > 1 && std::strcmp(argv[1], "--packed") == 0;
    if (packed) {
        --argc;
        ++argv;
    }
    if (argc != 4) {
        std::fprintf(stderr, "usage: copperstar-embed [--packed] <input> <output.cpp> <symbol>\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "copperstar-embed: cannot read %s\n", argv[1]);
        return 1;
    }
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    if (packed)
        bytes = copperstar::packRuns(bytes.data(), bytes.size());
    std::string out;
    out += "// Generated from " + std::string(argv[1]) + " at build time. Do not edit.\n";
    out += "#include <array>\n#include <cstddef>\n#include <cstdint>\n\nnamespace copperstar {\n";
    const std::string symbol = argv[3];
    const std::string count = std::to_string(bytes.size());
    if (packed) {
        // Its length is known only here: a plain array and a constant with the length.
        out += "extern const std::uint8_t " + symbol + "[];\n";
        out += "extern const std::size_t " + symbol + "Bytes;\n";
        out += "const std::size_t " + symbol + "Bytes = " + count + ";\n";
        out += "alignas(16) const std::uint8_t " + symbol + "[" + count + "] = {\n";
    } else {
        out += "extern const std::array<std::uint8_t, " + count + "> " + symbol + ";\n";
        out += "alignas(16) const std::array<std::uint8_t, " + count + "> " + symbol + " = {\n";
    }
    char item[8];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(item, sizeof item, "%u,", bytes[i]);
        out += item;
        if (i % 24 == 23)
            out += '\n';
    }
    out += "};\n} // namespace copperstar\n";
    std::ofstream o(argv[2], std::ios::binary | std::ios::trunc);
    o << out;
    return o ? 0 : 1;
}
