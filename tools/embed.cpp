// Build-time helper: writes a binary block as a C++ source file holding one constant array.
//   copperstar-embed <input> <output.cpp> <symbol>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: copperstar-embed <input> <output.cpp> <symbol>\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "copperstar-embed: cannot read %s\n", argv[1]);
        return 1;
    }
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    std::string out;
    out += "// Generated from " + std::string(argv[1]) + " at build time. Do not edit.\n";
    out += "#include <array>\n#include <cstdint>\n\nnamespace copperstar {\n";
    out += "extern const std::array<std::uint8_t, " + std::to_string(bytes.size()) + "> " +
           argv[3] + ";\n";
    out += "alignas(16) const std::array<std::uint8_t, " + std::to_string(bytes.size()) + "> " +
           argv[3] + " = {\n";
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
