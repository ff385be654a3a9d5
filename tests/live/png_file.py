"""The PNG files the tests compare: an 8-bit paletted or RGB image read back with its filters
undone (only what the project's own writers and the capture tool produce)."""
import struct
import zlib

from xsession import check


def read_png(path):
    """(width, height, colour type, pixel bytes, palette) of an 8-bit PNG, filters undone."""
    with open(path, "rb") as f:
        data = f.read()
    check(data[:8] == b"\x89PNG\r\n\x1a\n", "%s is not a PNG" % path)
    pos, idat, palette, header = 8, b"", b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        check(struct.unpack(">I", data[pos + 8 + length:pos + 12 + length])[0] ==
              zlib.crc32(data[pos + 4:pos + 8 + length]), "%s: bad CRC in %r" % (path, kind))
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"PLTE":
            palette = body
        elif kind == b"IDAT":
            idat += body
    width, height, depth, colour, _, _, interlace = header
    check(depth == 8 and interlace == 0 and colour in (2, 3),
          "%s: not an 8-bit paletted or RGB PNG" % path)
    step = 3 if colour == 2 else 1
    stride = width * step
    raw = zlib.decompress(idat)
    out = bytearray(stride * height)
    prev = bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            a = line[x - step] if x >= step else 0
            b = prev[x]
            c = prev[x - step] if x >= step else 0
            if kind == 1:
                line[x] = (line[x] + a) & 255
            elif kind == 2:
                line[x] = (line[x] + b) & 255
            elif kind == 3:
                line[x] = (line[x] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        out[y * stride:(y + 1) * stride] = line
        prev = line
    return width, height, colour, bytes(out), palette
