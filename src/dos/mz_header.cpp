// Build-time tool: puts an MS-DOS EXE header in front of a flat DOS image.
//   copperstar-mz <image.bin> <program.exe> <paragraph budget>
// The image starts with the layout record of the start-up code: "CSTR", then the entry
// offset, the stack top, the end of the file part and the end of the whole image in memory.
// The program is loaded with CS = SS = its first paragraph and needs no relocation. Fails when
// the image with the 256-byte program prefix does not fit in the budget.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t headerBytes = 32;
constexpr std::uint32_t prefixParagraphs = 16;

std::uint32_t read32(const std::vector<unsigned char>& bytes, std::size_t at) {
    return std::uint32_t(bytes[at]) | std::uint32_t(bytes[at + 1]) << 8 |
           std::uint32_t(bytes[at + 2]) << 16 | std::uint32_t(bytes[at + 3]) << 24;
}

void put16(unsigned char* at, std::uint32_t value) {
    at[0] = static_cast<unsigned char>(value & 0xff);
    at[1] = static_cast<unsigned char>((value >> 8) & 0xff);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: copperstar-mz <image.bin> <program.exe> <paragraphs>\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<unsigned char> image((std::istreambuf_iterator<char>(in)),
                                     std::istreambuf_iterator<char>());
    const std::uint32_t budget = std::uint32_t(std::stoul(argv[3]));
    if (image.size() < 20 || std::memcmp(image.data(), "CSTR", 4) != 0) {
        std::fprintf(stderr, "copperstar-mz: %s does not start with a layout record\n", argv[1]);
        return 1;
    }
    const std::uint32_t entry = read32(image, 4);
    const std::uint32_t stackTop = read32(image, 8);
    const std::uint32_t fileEnd = read32(image, 12);
    const std::uint32_t memoryEnd = read32(image, 16);
    if (image.size() > fileEnd || fileEnd > memoryEnd || entry > 0xffff || stackTop > 0x10000) {
        std::fprintf(stderr, "copperstar-mz: %s: inconsistent layout record\n", argv[1]);
        return 1;
    }
    image.resize(fileEnd, 0);

    const std::uint32_t imageParagraphs = (memoryEnd + 15) / 16;
    const std::uint32_t used = prefixParagraphs + imageParagraphs;
    std::printf("copperstar: %s: %u bytes in memory with its prefix, %u of %u paragraphs (%u "
                "left)\n",
                argv[2], unsigned(used * 16), unsigned(used), unsigned(budget),
                unsigned(used <= budget ? budget - used : 0));
    if (used > budget) {
        std::fprintf(stderr,
                     "copperstar-mz: the image needs %u paragraphs with its prefix, over the "
                     "budget of %u by %u\n",
                     unsigned(used), unsigned(budget), unsigned(used - budget));
        return 1;
    }

    const std::uint32_t fileBytes = headerBytes + fileEnd;
    const std::uint32_t extraParagraphs = imageParagraphs - (fileEnd + 15) / 16;
    unsigned char header[headerBytes] = {};
    header[0] = 'M';
    header[1] = 'Z';
    put16(header + 0x02, fileBytes % 512);         // bytes in the last page
    put16(header + 0x04, (fileBytes + 511) / 512); // pages
    put16(header + 0x06, 0);                       // relocations
    put16(header + 0x08, headerBytes / 16);        // header paragraphs
    put16(header + 0x0a, extraParagraphs);         // minimum beyond the file
    put16(header + 0x0c, 0xffff);                  // maximum
    put16(header + 0x0e, 0);                       // SS, from the image start
    put16(header + 0x10, stackTop & 0xffff);       // SP (64 KB is 0)
    put16(header + 0x14, entry);                   // IP
    put16(header + 0x16, 0);                       // CS
    put16(header + 0x18, 0x1c);                    // relocation table (empty)

    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(header), headerBytes);
    out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
    if (!out) {
        std::fprintf(stderr, "copperstar-mz: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
