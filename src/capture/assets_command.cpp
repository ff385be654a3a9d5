// copperstar-capture assets: the built-in pictures and data as files, all of them or none.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "commands.h"
#include "data/blocks.h"
#include "data/frame_buffer.h"
#include "data/mesh.h"
#include "images.h"

namespace copperstar::capture {
namespace {

void writeText(OutputFile& out, const std::string& text) {
    writeOutput(out, text.data(), text.size());
}

// v / 32,000 as an exact decimal (32,000 = 2^8 · 125, so eight places always suffice).
std::string unitComponent(int32_t v) {
    const bool negative = v < 0;
    const uint64_t scaled =
        uint64_t(negative ? -int64_t(v) : int64_t(v)) * 3125u; // v · 10^8 / 32,000
    std::string text = negative ? "-" : "";
    text += std::to_string(scaled / 100000000u);
    uint64_t fraction = scaled % 100000000u;
    if (fraction != 0) {
        char digits[16];
        std::snprintf(digits, sizeof digits, ".%08llu", static_cast<unsigned long long>(fraction));
        std::string part = digits;
        while (part.back() == '0')
            part.pop_back();
        text += part;
    }
    return text;
}

// The ring in the usual OBJ convention. The mesh lives in the screen's frame, y pointing down,
// where its faces turn clockwise seen from outside; mirroring y turns them counter-clockwise
// as well, so the corners keep their order.
std::string ringObj() {
    const ObjectMesh mesh = builtInMesh();
    std::string text;
    text += "# copperstar ring: " + std::to_string(vertexCount(mesh)) + " vertices, " +
            std::to_string(faceCount(mesh)) + " triangles, in the order the intro keeps them.\n";
    text += "# Object units, y up; faces counter-clockwise seen from outside. Normal i belongs "
            "to vertex i.\n";
    text += "o ring\n";
    for (std::size_t i = 0; i < vertexCount(mesh); ++i) {
        const MeshVertex v = meshVertex(mesh, i);
        text += "v " + std::to_string(v.x) + " " + std::to_string(-v.y) + " " +
                std::to_string(v.z) + "\n";
    }
    for (std::size_t i = 0; i < vertexCount(mesh); ++i) {
        const MeshNormal n = meshNormal(mesh, i);
        text += "vn " + unitComponent(n.nx) + " " + unitComponent(-n.ny) + " " +
                unitComponent(n.nz) + "\n";
    }
    for (std::size_t j = 0; j < faceCount(mesh); ++j) {
        const MeshFace f = meshFace(mesh, j);
        text += "f";
        for (uint16_t corner : {f.corner0, f.corner1, f.corner2}) {
            const std::string index = std::to_string(unsigned(corner) + 1);
            text += " " + index + "//" + index;
        }
        text += "\n";
    }
    return text;
}

std::string gimpPalette(const WidePalette& palette) {
    std::string text = "GIMP Palette\nName: copperstar\nColumns: 16\n#\n";
    char line[64];
    for (int i = 0; i < 256; ++i) {
        std::snprintf(line, sizeof line, "%3u %3u %3u\tIndex %d\n", palette[3 * i],
                      palette[3 * i + 1], palette[3 * i + 2], i);
        text += line;
    }
    return text;
}

// The files of a set that are written all or not at all.
struct FileSet {
    std::vector<OutputFile> files;

    // Ends every file without placing it.
    void abandon() {
        for (OutputFile& f : files)
            abandonOutput(f);
    }
    // The outputs written directly (devices, FIFOs) first, as they cannot be taken back; then
    // every other one is completed and its space reserved; only then are they put in place,
    // with signals held until the last is in (or every one is back). On a failure every file
    // already placed is put back as it was. The failure's report is printed.
    bool commit() {
        auto fail = [&](OutputFile& failed) {
            reportOutputError(failed);
            for (OutputFile& f : files)
                abandonOutput(f);
            return false;
        };
        for (OutputFile& f : files)
            if (f.kind == OutputKind::direct && !finishOutput(f))
                return fail(f);
        for (OutputFile& f : files)
            if (f.kind != OutputKind::direct && !prepareOutput(f))
                return fail(f);
        SignalsHeld held;
        for (OutputFile& f : files)
            if (f.kind != OutputKind::direct && !finishOutput(f))
                return fail(f);
        bool confirmed = true;
        for (OutputFile& f : files)
            confirmed = confirmOutput(f) && confirmed;
        return confirmed;
    }
};

} // namespace

int runAssets(const Options& options) {
    const std::string& folder = options.output;
    if (folder == "-") {
        std::fprintf(stderr, "copperstar-capture: assets are written into a folder, not standard "
                             "output\nusage: copperstar-capture assets -o DIR\n");
        return statusUsage;
    }
    bool madeFolder = false;
    if (mkdir(folder.c_str(), 0777) == 0) {
        madeFolder = true;
    } else {
        struct stat info {};
        if (errno != EEXIST || stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            const int error = errno == EEXIST ? ENOTDIR : errno;
            std::fprintf(stderr, "copperstar-capture: cannot write into %s: %s\n",
                         quoted(folder).c_str(), std::strerror(error));
            return statusFailed;
        }
    }
    // The files are opened in the folder by its descriptor: a folder whose path is near the
    // longest the kernel takes holds them as well.
    const int within = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    auto failed = [&]() {
        if (within >= 0)
            close(within);
        if (madeFolder)
            rmdir(folder.c_str());
        return statusFailed;
    };
    if (within < 0) {
        std::fprintf(stderr, "copperstar-capture: cannot write into %s: %s\n",
                     quoted(folder).c_str(), std::strerror(errno));
        return failed();
    }
    const std::string base = folder.back() == '/' ? folder : folder + "/";
    static const char* const names[] = {"sphere.png",  "title.png", "background.png",
                                        "palette.gpl", "ring.obj",  "mesh.bin",
                                        "sphere.bin",  "title.rix", "palette.bin"};
    FileSet set;
    set.files.resize(std::size(names));
    for (std::size_t i = 0; i < std::size(names); ++i)
        if (!openOutput(set.files[i], base + names[i],
                        {.binary = false, .inSet = true, .folder = within, .name = names[i]})) {
            reportOutputError(set.files[i]);
            set.abandon();
            return failed();
        }
    auto run = startOrReport();
    if (run == nullptr) {
        set.abandon();
        return failed();
    }
    const WidePalette loaded = widenPalette(headlessPalette(*run).data());

    constexpr std::size_t titlePaletteOffset = 10;
    constexpr std::size_t titlePixelsOffset = 778;
    constexpr int titleRows = int((titlePictureBytes - titlePixelsOffset) / screenWidth);
    const WidePalette titleColours = widenPalette(titlePictureBlock.data() + titlePaletteOffset);

    OutputFile* file = set.files.data();
    writeIndexedPng(*file++, {environmentMapBlock.data(), 256, 256}, loaded);
    writeIndexedPng(*file++, {titlePictureBlock.data() + titlePixelsOffset, screenWidth, titleRows},
                    titleColours);
    writeIndexedPng(*file++, {headlessBackground(*run), screenWidth, screenHeight}, loaded);
    writeText(*file++, gimpPalette(loaded));
    writeText(*file++, ringObj());
    const std::pair<const uint8_t*, std::size_t> blocks[] = {
        {objectMeshBlock.data(), objectMeshBlock.size()},
        {environmentMapBlock.data(), environmentMapBlock.size()},
        {titlePictureBlock.data(), titlePictureBlock.size()},
        {paletteBlock.data(), paletteBlock.size()},
    };
    for (const auto& [data, size] : blocks)
        writeOutput(*file++, data, size);
    if (!set.commit())
        return failed();
    close(within);
    return 0;
}

} // namespace copperstar::capture
