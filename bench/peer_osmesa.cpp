// The built-in ring drawn the way someone without copperstar would draw it: Mesa's off-screen
// software OpenGL (OSMesa, llvmpipe on Debian), from the same mesh, sphere map, palette and
// background, for the same timer states. Writes raw RGB24 frames to standard output like
// `copperstar-capture movie --raw -o -`, one 320 x 200 frame per state:
//
//   copperstar-peer-osmesa [--from N] [--ticks COUNT] [--no-output] > frames.rgb
//
// Per frame: the background is restored with glDrawPixels, the depth buffer cleared, the ring's
// 256 triangles drawn with back faces culled and the depth test on, textured with nearest
// filtering from texture coordinates taken from the normals turned by the frame's rotation,
// and the frame read back with glReadPixels. Floating point throughout: this is a yardstick
// for the intro, not part of it. The geometry is the intro's own: the same rotation matrix
// (scale 512), the object 350 units ahead, focal length 256 and the projection centre at
// column 240, row 100.
#define GL_GLEXT_PROTOTYPES 1 // glWindowPos2i (OpenGL 1.4)
#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/osmesa.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "data/blocks.h"
#include "data/mesh.h"
#include "machine/headless.h"
#include "picture/colour_expansion.h"
#include "pipeline/pipeline.h"

namespace {

using namespace copperstar;

constexpr int width = 320;
constexpr int height = 200;
constexpr float nearZ = 1.0f;
constexpr float farZ = 1000.0f;

struct Options {
    uint32_t from = 0;
    uint32_t ticks = 512;
    bool output = true;
};

bool parseCount(const char* text, uint32_t& value) {
    char* end = nullptr;
    const unsigned long parsed = std::strtoul(text, &end, 10);
    if (end == text || *end != '\0' || parsed > 1000000)
        return false;
    value = uint32_t(parsed);
    return true;
}

bool parseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--no-output") {
            options.output = false;
        } else if ((name == "--from" || name == "--ticks") && i + 1 < argc) {
            if (!parseCount(argv[++i], name == "--from" ? options.from : options.ticks))
                return false;
        } else {
            return false;
        }
    }
    return options.ticks > 0;
}

// The colour of each palette index as 8-bit red, green, blue.
void paletteColours(const Palette& palette, uint8_t colours[256][3]) {
    for (int i = 0; i < 256; ++i)
        for (int c = 0; c < 3; ++c)
            colours[i][c] = widenIntensity(palette[std::size_t(3 * i + c)]);
}

// Column-major 4 x 4 matrix that takes view space (x right, y down, z ahead) to clip space so
// that window column = 240 + 256·x/z and window row = 100 + 256·y/z. Window row 0 is the
// first row glReadPixels returns, so the frame reads back top row first.
void projection(float m[16]) {
    std::memset(m, 0, 16 * sizeof(float));
    m[0] = 256.0f / (width / 2.0f);
    m[8] = (240.0f - width / 2.0f) / (width / 2.0f);
    m[5] = 256.0f / (height / 2.0f);
    m[9] = (100.0f - height / 2.0f) / (height / 2.0f);
    m[10] = (farZ + nearZ) / (farZ - nearZ);
    m[14] = -2.0f * farZ * nearZ / (farZ - nearZ);
    m[11] = 1.0f;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parseOptions(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: copperstar-peer-osmesa [--from N] [--ticks COUNT] [--no-output]\n");
        return 2;
    }
    const std::unique_ptr<HeadlessRun> run = startHeadless();
    if (!run) {
        std::fprintf(stderr, "copperstar-peer-osmesa: the intro's blocks could not be prepared\n");
        return 1;
    }
    uint8_t colours[256][3];
    paletteColours(headlessPalette(*run), colours);

    OSMesaContext context = OSMesaCreateContextExt(OSMESA_RGBA, 24, 0, 0, nullptr);
    std::vector<uint8_t> colourBuffer(std::size_t(width) * height * 4);
    if (!context ||
        !OSMesaMakeCurrent(context, colourBuffer.data(), GL_UNSIGNED_BYTE, width, height)) {
        std::fprintf(stderr, "copperstar-peer-osmesa: no OSMesa context\n");
        return 1;
    }
    std::fprintf(stderr, "copperstar-peer-osmesa: %s\n",
                 reinterpret_cast<const char*>(glGetString(GL_RENDERER)));

    // The sphere map as a 256 x 256 RGB texture: texture row r is map row r (the integer part
    // of u plus 128), texture column c is map column c (that of v plus 128).
    std::vector<uint8_t> texture(256 * 256 * 3);
    for (std::size_t i = 0; i < 65536; ++i)
        std::memcpy(&texture[3 * i], colours[environmentMapBlock[i]], 3);
    GLuint textureName = 0;
    glGenTextures(1, &textureName);
    glBindTexture(GL_TEXTURE_2D, textureName);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 256, 256, 0, GL_RGB, GL_UNSIGNED_BYTE, texture.data());
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);

    // The background in window rows: window row y is screen row y.
    std::vector<uint8_t> background(std::size_t(width) * height * 3);
    const uint8_t* indices = headlessBackground(*run);
    for (std::size_t i = 0; i < std::size_t(width) * height; ++i)
        std::memcpy(&background[3 * i], colours[indices[i]], 3);

    // The mesh: corners as vertex arrays, faces as an index list.
    const ObjectMesh mesh = builtInMesh();
    const int vertices = vertexCount(mesh);
    const int faces = faceCount(mesh);
    std::vector<float> positions(std::size_t(vertices) * 3), texels(std::size_t(vertices) * 2);
    std::vector<MeshNormal> normals;
    normals.resize(std::size_t(vertices));
    for (int i = 0; i < vertices; ++i) {
        const MeshVertex v = meshVertex(mesh, std::size_t(i));
        positions[std::size_t(3 * i)] = float(v.x);
        positions[std::size_t(3 * i + 1)] = float(v.y);
        positions[std::size_t(3 * i + 2)] = float(v.z);
        normals[std::size_t(i)] = meshNormal(mesh, std::size_t(i));
    }
    std::vector<GLushort> corners;
    for (int j = 0; j < faces; ++j) {
        const MeshFace f = meshFace(mesh, std::size_t(j));
        corners.insert(corners.end(), {f.corner0, f.corner1, f.corner2});
    }

    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    float projectionMatrix[16];
    projection(projectionMatrix);
    glLoadMatrixf(projectionMatrix);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    // The intro keeps faces whose corners run clockwise with rows growing downward; window
    // rows here grow the same way as the screen's, so those faces are clockwise here too.
    glFrontFace(GL_CW);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, positions.data());
    glTexCoordPointer(2, GL_FLOAT, 0, texels.data());

    std::vector<uint8_t> frame(std::size_t(width) * height * 3);
    for (uint32_t n = 0; n < options.ticks; ++n) {
        const uint32_t tick = options.from + n;
        const RotationMatrix m = buildRotationMatrix(
            snapshotFromAngles(uint16_t(tick % 512), uint16_t((2 * tick) % 512), 0));

        // Background restored, depth cleared.
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_TEXTURE_2D);
        glWindowPos2i(0, 0);
        glDrawPixels(width, height, GL_RGB, GL_UNSIGNED_BYTE, background.data());
        glClear(GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_TEXTURE_2D);

        // The object turned by the frame's matrix and moved 350 units ahead.
        const float s = 1.0f / 512.0f;
        const float modelView[16] = {
            m.m00 * s, m.m10 * s, m.m20 * s, 0, m.m01 * s, m.m11 * s, m.m21 * s, 0,
            m.m02 * s, m.m12 * s, m.m22 * s, 0, 0,         0,         350,       1};
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixf(modelView);

        // Texture coordinates from the turned normals (length 32,000): 1/256 of a turned
        // component is the map's row or column offset from its centre.
        for (int i = 0; i < vertices; ++i) {
            const MeshNormal& nv = normals[std::size_t(i)];
            const float nx =
                (float(m.m00) * nv.nx + float(m.m01) * nv.ny + float(m.m02) * nv.nz) * s;
            const float ny =
                (float(m.m10) * nv.nx + float(m.m11) * nv.ny + float(m.m12) * nv.nz) * s;
            texels[std::size_t(2 * i)] = (128.0f + ny / 256.0f) / 256.0f;     // column: v
            texels[std::size_t(2 * i + 1)] = (128.0f + nx / 256.0f) / 256.0f; // row: u
        }
        glDrawElements(GL_TRIANGLES, GLsizei(corners.size()), GL_UNSIGNED_SHORT, corners.data());

        glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, frame.data());
        if (options.output && std::fwrite(frame.data(), 1, frame.size(), stdout) != frame.size()) {
            std::fprintf(stderr, "copperstar-peer-osmesa: write failed\n");
            return 1;
        }
    }
    if (std::fflush(stdout) != 0)
        return 1;
    OSMesaDestroyContext(context);
    return 0;
}
