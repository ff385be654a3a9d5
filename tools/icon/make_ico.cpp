// copperstar-make-ico: the Windows icon file, the PNG pictures of the icon (drawn by
// copperstar-make-icon) gathered into one .ico, each picture kept as PNG, as Windows Vista and
// later read them.
//
//   copperstar-make-ico OUT.ico PNG...
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

uint32_t big32(const std::vector<uint8_t>& b, std::size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: copperstar-make-ico OUT.ico PNG...\n");
        return 2;
    }
    std::vector<std::vector<uint8_t>> pictures;
    for (int i = 2; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
        // The signature, then IHDR with the width and height.
        if (bytes.size() < 33 || bytes[1] != 'P' || bytes[12] != 'I' || bytes[15] != 'R') {
            std::fprintf(stderr, "copperstar-make-ico: %s is not a PNG file\n", argv[i]);
            return 1;
        }
        pictures.push_back(std::move(bytes));
    }
    std::vector<uint8_t> out;
    put16(out, 0); // reserved
    put16(out, 1); // an icon
    put16(out, uint32_t(pictures.size()));
    uint32_t offset = 6 + 16 * uint32_t(pictures.size());
    for (const std::vector<uint8_t>& p : pictures) {
        const uint32_t width = big32(p, 16);
        const uint32_t height = big32(p, 20);
        out.push_back(uint8_t(width >= 256 ? 0 : width)); // 0 stands for 256
        out.push_back(uint8_t(height >= 256 ? 0 : height));
        out.push_back(0); // no palette
        out.push_back(0);
        put16(out, 1);  // colour planes
        put16(out, 32); // bits per pixel
        put32(out, uint32_t(p.size()));
        put32(out, offset);
        offset += uint32_t(p.size());
    }
    for (const std::vector<uint8_t>& p : pictures)
        out.insert(out.end(), p.begin(), p.end());
    std::FILE* f = std::fopen(argv[1], "wb");
    const bool written = f != nullptr && std::fwrite(out.data(), 1, out.size(), f) == out.size();
    if (f == nullptr || std::fclose(f) != 0 || !written) {
        std::fprintf(stderr, "copperstar-make-ico: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
