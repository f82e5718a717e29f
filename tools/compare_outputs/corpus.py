"""The input pictures of tools/compare-outputs, made afresh for every run and the same bytes every time.

Every layout the loader reads (indexed depths with full and short tables, RLE8 and RLE4 streams, 16-bit
5-5-5 and bit fields, 24 bits either way up, 32 bits plain and in bit fields, OS/2 core and 2.x headers,
V4 and V5 headers), photo-like pictures from 1 x 1 to 6000 x 4000, sizes on either side of the three
frames, thin pictures, damaged files, and the BMP Suite's g/ and q/ files when they are at hand.

The pixels of the layout files come from make_bench_photo's photo-like picture, so that every depth shows
a real spread of colours. Large pictures are derived from its rows with byte slicing only: Python's
per-pixel loops stay on pictures of some ten thousand pixels.

Each entry says what its file should do: "good" files load, "bad" ones are refused, and "any" marks files
whose outcome is the loader's choice (out-of-table indices, broken RLE streams). The comparison does not
depend on it; it only lets the report say when a file meant to load did not.
"""
import os
import struct
import subprocess
from dataclasses import dataclass

BI_RGB, BI_RLE8, BI_RLE4, BI_BITFIELDS, BI_ALPHABITFIELDS = 0, 1, 2, 3, 6

FRAME_SIZES = [(63, 63), (64, 64), (65, 65), (123, 124), (124, 125), (125, 126), (299, 299), (300, 300),
               (301, 301)]
# Larger than every frame in both directions, with odd widths so that every depth pads its rows.
LAYOUT_BIG = (331, 307)
LAYOUT_SMALL = (37, 23)


@dataclass
class Entry:
    name: str      # unique; also the stem of the converter's output file
    path: str
    width: int     # 0 when the file has no readable size
    height: int
    expect: str    # "good", "bad" or "any"


# ---- the photo-like source --------------------------------------------------------------------------

class Photo:
    """A picture as rows top-down of bytes of blue, green, red, without padding."""

    def __init__(self, width, height, rows):
        self.width, self.height, self.rows = width, height, rows

    def rgb(self, x, y):
        row = self.rows[y]
        return row[3 * x + 2], row[3 * x + 1], row[3 * x]

    def grid(self, width, height):
        """The top-left width x height pixels as rows of (r, g, b)."""
        return [[self.rgb(x, y) for x in range(width)] for y in range(height)]


def bench_photo(maker, folder, width, height):
    """make_bench_photo's picture, read back."""
    path = os.path.join(folder, "source-%dx%d.bmp" % (width, height))
    make_photo_file(maker, width, height, path)
    with open(path, "rb") as f:
        data = f.read()
    os.remove(path)
    offset = struct.unpack_from("<I", data, 10)[0]
    stride = (width * 3 + 3) & ~3
    start = [offset + stride * (height - 1 - y) for y in range(height)]  # the file is bottom-up
    return Photo(width, height, [data[at:at + width * 3] for at in start])


def make_photo_file(maker, width, height, path):
    subprocess.run([maker, str(width), str(height), path], check=True)


# ---- writing BMP files ------------------------------------------------------------------------------

def stride_of(width, depth):
    return (width * depth + 31) // 32 * 4


def pack_rows(rows, depth, bottom_up=True):
    """Rows (top-down) of values as a file stores them: indices up to 8 bits, 16- and 32-bit words,
    (r, g, b) for 24 bits. Each row is padded to 4 bytes with set bits, which a reader must ignore."""
    width = len(rows[0]) if rows else 0
    stride = stride_of(width, depth)
    out = []
    for row in (reversed(rows) if bottom_up else rows):
        if depth == 24:
            packed = bytearray(c for r, g, b in row for c in (b, g, r))
        elif depth == 16:
            packed = bytearray(b"".join(struct.pack("<H", v) for v in row))
        elif depth == 32:
            packed = bytearray(b"".join(struct.pack("<I", v) for v in row))
        elif depth == 8:
            packed = bytearray(row)
        else:
            per_byte = 8 // depth
            packed = bytearray((width + per_byte - 1) // per_byte)
            for x, v in enumerate(row):
                packed[x // per_byte] |= v << (8 - depth * (x % per_byte + 1))
            used = width * depth
            if used % 8:
                packed[-1] |= (1 << (8 - used % 8)) - 1
        packed += b"\xff" * (stride - len(packed))
        out.append(bytes(packed))
    return b"".join(out)


def info_header(size, width, height, depth, compression, image_size, clr_used, masks=(0, 0, 0, 0)):
    """A Windows info header of 40, 52, 56, 108 or 124 bytes, or an OS/2 2.x header of 16 to 64."""
    head = struct.pack("<IiiHHIIiiII", size, width, height, 1, depth, compression, image_size, 2835, 1417,
                       clr_used, 0)
    if size in (52, 56, 108, 124):
        head += struct.pack("<IIII", *masks)
        if size >= 108:
            head += struct.pack("<I", 0x73524742) + bytes(36) + bytes(12)  # 'sRGB', endpoints, gamma
        if size == 124:
            head += struct.pack("<IIII", 4, 0, 0, 0)  # intent, profile data and size, reserved
        return head[:size]
    # OS/2 2.x: the 40-byte part, then units, reserved, recording, rendering, two sizes, encoding, id.
    head = head + bytes(24)
    return head[:size]


def bmp_file(width, height, depth, pixels, header=40, compression=BI_RGB, table=(), clr_used=None,
             masks=None, masks_after=None, gap=0, top_down=False, pixel_offset=None):
    """A whole BMP file. `header` is the header's size (12 for OS/2 core); `table` holds (r, g, b);
    `masks` (r, g, b, a) go inside headers of 52 bytes on, else after a 40-byte header when
    `masks_after` says how many are written there (3 or 4)."""
    stored_height = -height if top_down else height
    if header == 12:
        head = struct.pack("<IHHHH", 12, width, stored_height & 0xFFFF, 1, depth)
        colours = b"".join(bytes((b, g, r)) for r, g, b in table)
    else:
        count = len(table) if clr_used is None else clr_used
        head = info_header(header, width, stored_height, depth, compression, len(pixels), count,
                           masks or (0, 0, 0, 0))
        if masks_after:
            head += b"".join(struct.pack("<I", m) for m in masks[:masks_after])
        colours = b"".join(bytes((b, g, r, 0)) for r, g, b in table)
    start = 14 + len(head) + len(colours) + gap
    body = head + colours + b"\xee" * gap + pixels
    return b"BM" + struct.pack("<IHHI", 14 + len(body), 0, 0, start if pixel_offset is None else pixel_offset) + body


# ---- colours ----------------------------------------------------------------------------------------

def mask_shift_bits(mask):
    if mask == 0:
        return 0, 0
    shift = (mask & -mask).bit_length() - 1
    return shift, bin(mask).count("1")


def encode_masks(r, g, b, masks, alpha=255):
    """The pixel word of (r, g, b) and `alpha` (0 to 255) in bit fields (r, g, b, a)."""
    word = 0
    for value, mask in zip((r, g, b, alpha), masks):
        shift, bits = mask_shift_bits(mask)
        if bits:
            word |= ((value * ((1 << bits) - 1) + 127) // 255) << shift
    return word


def luminance(r, g, b):
    return (r * 77 + g * 150 + b * 29) >> 8


def table_332():
    return [((i >> 5) * 255 // 7, ((i >> 2) & 7) * 255 // 7, (i & 3) * 255 // 3) for i in range(256)]


def index_332(r, g, b):
    return (r >> 5) << 5 | (g >> 5) << 2 | b >> 6


def grey_table(count):
    return [(255 * i // (count - 1),) * 3 if count > 1 else (128, 128, 128) for i in range(count)]


def tinted_table(count):
    """A table whose entries differ in every channel, so that a swapped or shifted entry shows."""
    return [((i * 37 + 20) % 256, (i * 59 + 1) % 256, (255 - i * 91) % 256) for i in range(count)]


def indices(grid, count):
    """Indices 0..count-1 by luminance."""
    return [[luminance(*p) * count // 256 for p in row] for row in grid]


# ---- RLE streams ------------------------------------------------------------------------------------

class Lcg:
    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF

    def next(self):
        self.state = (self.state * 1103515245 + 12345) & 0x7FFFFFFF
        return self.state >> 8


def rle_encode(index_rows, depth, seed, stop_after_rows=None):
    """An RLE8 or RLE4 stream of index rows (top-down) that uses every kind of code: encoded runs (RLE4
    runs alternate two indices), absolute runs of odd and even length with their padding, deltas within
    a row and across rows, end of line before the row is full, and end of bitmap (on the last row or,
    with `stop_after_rows`, early)."""
    rows = list(reversed(index_rows))  # RLE starts with the bottom row
    height, width = len(rows), len(rows[0])
    rng = Lcg(seed)
    out = bytearray()
    x = y = 0
    while True:
        if stop_after_rows is not None and y >= stop_after_rows:
            break
        if x >= width:
            if y == height - 1:
                break
            out += b"\0\0"
            x, y = 0, y + 1
            continue
        row, left = rows[y], width - x
        choice = rng.next() % 12
        if choice < 6 and left >= 3:  # absolute run
            n = min(left, 3 + rng.next() % 40, 255)
            values = row[x:x + n]
            if depth == 8:
                payload = bytes(values)
            else:
                payload = bytes((values[i] << 4) | (values[i + 1] if i + 1 < n else 0) for i in range(0, n, 2))
            out += bytes((0, n)) + payload + (b"\0" if len(payload) % 2 else b"")
            x += n
        elif choice == 6 and left >= 2:  # delta, sometimes up a row
            reach = 256 if rng.next() % 8 == 0 else 24  # now and then a long one, past 127
            dx = rng.next() % min(left, reach)
            dy = 1 if rng.next() % 4 == 0 and y + 1 < height else 0
            if dx == 0 and dy == 0:
                dx = 1
            out += bytes((0, 2, dx, dy))
            x, y = x + dx, y + dy
        elif choice == 7 and x > 0 and y < height - 1 and rng.next() % 4 == 0:  # end of line early
            out += b"\0\0"
            x, y = 0, y + 1
        else:  # encoded run
            n = min(left, 1 + rng.next() % 60, 255)
            if depth == 8:
                out += bytes((n, row[x]))
            else:
                out += bytes((n, (row[x] << 4) | row[min(x + 1, width - 1)]))
            x += n
    out += b"\0\1"
    return bytes(out)


# ---- the corpus -------------------------------------------------------------------------------------

def layout_files(photo, width, height, tag):
    """(name, bytes, expect) for every layout the loader reads, at width x height."""
    grid = photo.grid(width, height)
    xy_alpha = [[(x * 13 + y * 7) & 255 for x in range(width)] for y in range(height)]
    files = []

    def add(name, data, expect="good"):
        files.append(("%s-%s" % (name, tag), data, expect))

    def words(masks):
        return [[encode_masks(*p, masks, xy_alpha[y][x]) for x, p in enumerate(row)] for y, row in enumerate(grid)]

    # Indexed, full and short tables, and a table shorter than the indices it is used with.
    mono = [[1 if luminance(*p) >= 128 else 0 for p in row] for row in grid]
    add("pal1-full", bmp_file(width, height, 1, pack_rows(mono, 1), table=[(10, 20, 30), (240, 230, 200)]))
    add("pal1-implied", bmp_file(width, height, 1, pack_rows(mono, 1), table=[(0, 0, 0), (255, 255, 255)],
                                 clr_used=0))
    add("pal1-short", bmp_file(width, height, 1, pack_rows([[0] * width] * height, 1), table=[(200, 40, 90)]))
    add("pal1-short-outside", bmp_file(width, height, 1, pack_rows(mono, 1), table=[(200, 40, 90)]), "any")
    sixteen = indices(grid, 16)
    add("pal4-full", bmp_file(width, height, 4, pack_rows(sixteen, 4), table=tinted_table(16)))
    add("pal4-short", bmp_file(width, height, 4, pack_rows(indices(grid, 6), 4), table=grey_table(6)))
    add("pal4-short-outside", bmp_file(width, height, 4, pack_rows(sixteen, 4), table=grey_table(6)), "any")
    full8 = [[index_332(*p) for p in row] for row in grid]
    add("pal8-full", bmp_file(width, height, 8, pack_rows(full8, 8), table=table_332()))
    add("pal8-implied", bmp_file(width, height, 8, pack_rows(full8, 8), table=table_332(), clr_used=0))
    add("pal8-short", bmp_file(width, height, 8, pack_rows(indices(grid, 20), 8), table=tinted_table(20)))
    add("pal8-short-outside", bmp_file(width, height, 8, pack_rows(full8, 8), table=tinted_table(20)), "any")
    add("pal8-grey", bmp_file(width, height, 8, pack_rows(indices(grid, 256), 8), table=grey_table(256)))
    add("pal8-topdown", bmp_file(width, height, 8, pack_rows(full8, 8, bottom_up=False), table=table_332(),
                                 top_down=True))
    # Every index and a spread of the colour cube, so that a change to how any one colour is matched
    # shows, even one the photo does not have.
    add("pal8-every-index", bmp_file(width, height, 8, pack_rows([[(x * 7 + y * 3) % 256 for x in range(width)]
                                                                   for y in range(height)], 8),
                                     table=tinted_table(256)))
    cube = [[(x * 255 // max(1, width - 1), y * 255 // max(1, height - 1), (x * 11 + y * 5) % 256)
             for x in range(width)] for y in range(height)]
    add("rgb24-cube", bmp_file(width, height, 24, pack_rows(cube, 24)))
    add("pal8-gap", bmp_file(width, height, 8, pack_rows(full8, 8), table=table_332(), gap=58))
    # RLE: every code, the end of bitmap early, and with a short table.
    rle8_rows = indices(grid, 64)
    add("rle8", bmp_file(width, height, 8, rle_encode(rle8_rows, 8, 8), compression=BI_RLE8, table=tinted_table(64)))
    add("rle8-early-end", bmp_file(width, height, 8, rle_encode(rle8_rows, 8, 9, stop_after_rows=height // 2),
                                   compression=BI_RLE8, table=tinted_table(64)))
    add("rle8-full", bmp_file(width, height, 8, rle_encode(full8, 8, 10), compression=BI_RLE8, table=table_332(),
                              clr_used=0))
    add("rle4", bmp_file(width, height, 4, rle_encode(sixteen, 4, 4), compression=BI_RLE4, table=tinted_table(16)))
    add("rle4-early-end", bmp_file(width, height, 4, rle_encode(sixteen, 4, 5, stop_after_rows=height - 1),
                                   compression=BI_RLE4, table=tinted_table(16)))
    add("rle4-short", bmp_file(width, height, 4, rle_encode(indices(grid, 9), 4, 6), compression=BI_RLE4,
                               table=tinted_table(9)))
    # 16 and 32 bits: plain, and bit fields in every place masks can be (after a 40-byte header, inside
    # a longer one), of several widths and orders, with alpha that must be dropped.
    # (name, depth, masks r g b a, header size, masks written after the header, compression)
    word_layouts = [
        ("rgb16-555", 16, (0x7C00, 0x03E0, 0x001F, 0), 40, 0, BI_RGB),
        ("rgb16-bf555", 16, (0x7C00, 0x03E0, 0x001F, 0), 40, 3, BI_BITFIELDS),
        ("rgb16-bf565", 16, (0xF800, 0x07E0, 0x001F, 0), 40, 3, BI_BITFIELDS),
        ("rgb16-bf565-v3", 16, (0xF800, 0x07E0, 0x001F, 0), 56, 0, BI_BITFIELDS),
        ("rgba16-4444", 16, (0x0F00, 0x00F0, 0x000F, 0xF000), 40, 4, BI_ALPHABITFIELDS),
        ("rgba16-1555-v5", 16, (0x7C00, 0x03E0, 0x001F, 0x8000), 124, 0, BI_BITFIELDS),
        ("rgb16-bf367-v2", 16, (0xE000, 0x1F80, 0x007F, 0), 52, 0, BI_BITFIELDS),
        ("rgb32", 32, (0xFF0000, 0x00FF00, 0x0000FF, 0), 40, 0, BI_RGB),
        ("rgba32-v5", 32, (0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000), 124, 0, BI_BITFIELDS),
        ("rgb32-bf101010", 32, (0x3FF00000, 0x000FFC00, 0x000003FF, 0), 40, 3, BI_BITFIELDS),
        ("rgb32-bfxbgr-v4", 32, (0x000000FF, 0x0000FF00, 0x00FF0000, 0), 108, 0, BI_BITFIELDS),
        ("rgb32-bf111110", 32, (0xFFE00000, 0x001FFC00, 0x000003FF, 0), 40, 3, BI_BITFIELDS),
    ]
    for name, depth, masks, header, masks_after, compression in word_layouts:
        add(name, bmp_file(width, height, depth, pack_rows(words(masks), depth), header=header,
                           compression=compression, masks=masks, masks_after=masks_after))
    add("rgb32-topdown", bmp_file(width, height, 32, pack_rows(words(word_layouts[7][2]), 32, bottom_up=False),
                                  top_down=True))
    # 24 bits.
    add("rgb24", bmp_file(width, height, 24, pack_rows(grid, 24)))
    add("rgb24-topdown", bmp_file(width, height, 24, pack_rows(grid, 24, bottom_up=False), top_down=True))
    add("rgb24-v4", bmp_file(width, height, 24, pack_rows(grid, 24), header=108))
    add("rgb24-v5-gap", bmp_file(width, height, 24, pack_rows(grid, 24), header=124, gap=6))
    # OS/2: core headers with 3-byte table entries, and 2.x headers long and short.
    add("os2core-pal1", bmp_file(width, height, 1, pack_rows(mono, 1), header=12, table=[(0, 0, 80), (250, 250, 0)]))
    add("os2core-pal4", bmp_file(width, height, 4, pack_rows(sixteen, 4), header=12, table=tinted_table(16)))
    add("os2core-pal8", bmp_file(width, height, 8, pack_rows(full8, 8), header=12, table=table_332()))
    add("os2core-rgb24", bmp_file(width, height, 24, pack_rows(grid, 24), header=12))
    add("os2v2-pal8", bmp_file(width, height, 8, pack_rows(full8, 8), header=64, table=table_332()))
    add("os2v2-short-rgb24", bmp_file(width, height, 24, pack_rows(grid, 24), header=16))
    add("os2v2-rle4", bmp_file(width, height, 4, rle_encode(sixteen, 4, 7), header=64, compression=BI_RLE4,
                               table=tinted_table(16)))
    return files


def damaged_files(photo):
    """(name, bytes, expect) of files that are broken in the ways a download or a disk breaks them."""
    good = bmp_file(40, 30, 24, pack_rows(photo.grid(40, 30), 24))
    indexed = indices(photo.grid(40, 30), 16)
    rle = rle_encode(indexed, 8, 3)
    huge = bmp_file(40, 30, 24, pack_rows(photo.grid(40, 30), 24))
    huge = huge[:18] + struct.pack("<ii", 100000, 100000) + huge[26:]
    negative_width = good[:18] + struct.pack("<i", -40) + good[22:]
    past_end = good[:10] + struct.pack("<I", len(good) + 1000) + good[14:]
    two_planes = good[:26] + struct.pack("<H", 2) + good[28:]
    odd_depth = good[:28] + struct.pack("<H", 7) + good[30:]
    return [
        ("damaged-zero-length", b"", "bad"),
        ("damaged-bad-magic", b"MB" + good[2:], "bad"),
        ("damaged-header-only", good[:30], "bad"),
        ("damaged-truncated-rows", good[:len(good) // 2], "bad"),
        ("damaged-huge-size", huge, "bad"),
        ("damaged-negative-width", negative_width, "bad"),
        ("damaged-pixels-past-end", past_end, "bad"),
        ("damaged-two-planes", two_planes, "any"),
        ("damaged-depth-7", odd_depth, "bad"),
        ("damaged-rle8-truncated", bmp_file(40, 30, 8, rle[:len(rle) // 3], compression=BI_RLE8,
                                            table=tinted_table(16)), "any"),
        ("damaged-rle8-run-past-row", bmp_file(40, 30, 8, bytes((60, 3)) + rle, compression=BI_RLE8,
                                               table=tinted_table(16)), "any"),
        ("damaged-rle8-topdown", bmp_file(40, 30, 8, rle, compression=BI_RLE8, table=tinted_table(16),
                                          top_down=True), "any"),
        ("damaged-not-a-bmp", b"\x89PNG\r\n\x1a\n" + bytes(64), "bad"),
    ]


def bmp_size(data):
    """(width, height) from the start of a BMP file, or (0, 0) when it has none."""
    if len(data) < 26 or data[:2] != b"BM":
        return 0, 0
    if struct.unpack_from("<I", data, 14)[0] == 12:
        return struct.unpack_from("<HH", data, 18)
    width, height = struct.unpack_from("<ii", data, 18)
    return abs(width), abs(height)


def bmp_file_size(path):
    with open(path, "rb") as f:
        return bmp_size(f.read(26))


def derived_big_files(maker, folder, width, height):
    """A large photo in 24 bits (made by make_bench_photo), and from its rows the same picture top-down,
    in 32 bits and as 8-bit indices, each made with byte slicing."""
    base = "photo-%dx%d" % (width, height)
    path = os.path.join(folder, base + ".bmp")
    make_photo_file(maker, width, height, path)
    with open(path, "rb") as f:
        data = f.read()
    offset = struct.unpack_from("<I", data, 10)[0]
    stride = (width * 3 + 3) & ~3
    rows = [data[offset + stride * i:offset + stride * i + width * 3] for i in range(height)]  # bottom-up
    entries = [Entry(base, path, width, height, "good")]

    def write(name, content):
        out = os.path.join(folder, name + ".bmp")
        with open(out, "wb") as f:
            f.write(content)
        entries.append(Entry(name, out, width, height, "good"))

    padding = b"\0" * (stride - width * 3)
    write(base + "-topdown", bmp_file(width, height, 24, b"".join(r + padding for r in reversed(rows)), top_down=True))
    quad = bytearray(width * 4 * height)
    whole = b"".join(rows)
    quad[0::4], quad[1::4], quad[2::4] = whole[0::3], whole[1::3], whole[2::3]
    write(base + "-rgb32", bmp_file(width, height, 32, bytes(quad)))
    # The green channel as indices into a table of greens.
    green_stride = (width + 3) & ~3
    green_padding = b"\0" * (green_stride - width)
    greens = [(i // 4, i, 255 - i // 2) for i in range(256)]
    write(base + "-pal8", bmp_file(width, height, 8, b"".join(r[1::3] + green_padding for r in rows), table=greens))
    return entries


def generate(folder, maker, quick=False, bmpsuite=None):
    """Writes the corpus into `folder` and returns its entries; `quick` leaves out the largest photos."""
    os.makedirs(folder, exist_ok=True)
    entries = []

    def write(name, data, expect, width, height):
        path = os.path.join(folder, name + ".bmp")
        with open(path, "wb") as f:
            f.write(data)
        entries.append(Entry(name, path, width, height, expect))

    photo = bench_photo(maker, folder, *LAYOUT_BIG)
    for width, height, tag in (LAYOUT_BIG + ("big",), LAYOUT_SMALL + ("small",)):
        for name, data, expect in layout_files(photo, width, height, tag):
            write(name, data, expect, width, height)
    for width, height in [(1, 1), (2, 2), (7, 5)]:
        for name, data, expect in layout_files(photo, width, height, "%dx%d" % (width, height)):
            if name.startswith(("pal8-full", "pal4-full", "pal1-full", "rle8-", "rle4-", "rgb16-bf565-",
                                "rgb24-", "rgb32-", "os2core-pal8")):
                write(name, data, expect, width, height)

    # Photo-like pictures of every size, and the frames' sizes in 24, 8, 16 and 32 bits.
    photo_sizes = [(1, 1), (3, 2), (17, 9), (160, 120), (400, 100), (100, 400), (640, 480), (1000, 800),
                   (5000, 3), (3, 5000)] + FRAME_SIZES
    for width, height in photo_sizes:
        path = os.path.join(folder, "photo-%dx%d.bmp" % (width, height))
        make_photo_file(maker, width, height, path)
        entries.append(Entry("photo-%dx%d" % (width, height), path, width, height, "good"))
    for width, height in FRAME_SIZES + [(5000, 3), (3, 5000)]:
        grid = photo.grid(min(width, photo.width), min(height, photo.height))
        grid = [[grid[y % len(grid)][x % len(grid[0])] for x in range(width)] for y in range(height)]
        tag = "%dx%d" % (width, height)
        write("pal8-" + tag, bmp_file(width, height, 8, pack_rows([[index_332(*p) for p in row] for row in grid], 8),
                                      table=table_332()), "good", width, height)
        if width < 1000 and height < 1000:
            m565 = (0xF800, 0x07E0, 0x001F, 0)
            write("rgb16-bf565-" + tag,
                  bmp_file(width, height, 16, pack_rows([[encode_masks(*p, m565) for p in row] for row in grid], 16),
                           compression=BI_BITFIELDS, masks=m565, masks_after=3), "good", width, height)
            write("rgb32-" + tag, bmp_file(width, height, 32, pack_rows([[encode_masks(*p, (0xFF0000, 0xFF00, 0xFF, 0))
                                                                          for p in row] for row in grid], 32)),
                  "good", width, height)
    entries += derived_big_files(maker, folder, 1920, 1080)
    if not quick:
        entries += derived_big_files(maker, folder, 3000, 2000)
        entries += derived_big_files(maker, folder, 6000, 4000)

    for name, data, expect in damaged_files(photo):
        write(name, data, expect, *bmp_size(data))
    entries.append(Entry("damaged-missing", os.path.join(folder, "damaged-missing.bmp"), 0, 0, "bad"))

    if bmpsuite and os.path.isdir(bmpsuite):
        for part, expect in (("g", "good"), ("q", "any")):
            where = os.path.join(bmpsuite, part)
            if not os.path.isdir(where):
                continue
            for file in sorted(os.listdir(where)):
                if file.lower().endswith(".bmp"):
                    path = os.path.join(where, file)
                    entries.append(Entry("suite-%s-%s" % (part, file[:-4]), path, *bmp_file_size(path), expect))
    return entries

