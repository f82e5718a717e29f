#!/usr/bin/env python3
"""Writes the hand-made hostile BMP files of this folder (README.md says what each is).

They are committed; run this only to remake them: python3 make_hostile_files.py [folder].
Inputs kept from fuzzing are not made here: they are committed as the fuzzer wrote them.
"""
import struct
import sys
from pathlib import Path

BI_RGB, BI_RLE8, BI_RLE4, BI_BITFIELDS, BI_PNG = 0, 1, 2, 3, 5


def info_header(width, height, bit_count, compression=BI_RGB, colours_used=0, planes=1, size=40):
    header = struct.pack("<IiiHHIIiiII", 40, width, height, planes, bit_count, compression, 0, 0, 0, colours_used, 0)
    header = struct.pack("<I", size) + header[4:]
    return header + bytes(size - 40) if size > 40 else header


def grey_table(count):
    return b"".join(bytes((i * 255 // max(count - 1, 1),) * 3 + (0,)) for i in range(count))


def bmp(header, table=b"", pixels=b"", pixel_offset=None, magic=b"BM"):
    """A file header in front of the rest; the pixels start after the table unless told otherwise."""
    if pixel_offset is None:
        pixel_offset = 14 + len(header) + len(table)
    body = header + table + pixels
    return magic + struct.pack("<IHHI", 14 + len(body), 0, 0, pixel_offset) + body


def small_8bit(**changes):
    """A 4 x 2 picture of 4 greys, 8 bits per pixel, with one field of its headers changed."""
    fields = dict(width=4, height=2, bit_count=8, compression=BI_RGB, colours_used=4)
    magic = changes.pop("magic", b"BM")
    size = changes.pop("size", 40)
    fields.update(changes)
    return bmp(info_header(size=size, **fields), grey_table(4), bytes([0, 1, 2, 3, 3, 2, 1, 0]), magic=magic)


def rle8(width, height, codes, colours=4, height_sign=1):
    return bmp(info_header(width, height_sign * height, 8, BI_RLE8, colours), grey_table(colours), bytes(codes))


FILES = {
    # Decompression bombs: a few bytes of codes that declare the largest picture the program holds.
    "rle4_bomb_16384x16384.bmp": bmp(info_header(16384, 16384, 4, BI_RLE4, 16), grey_table(16),
                                     bytes([255, 0x12, 0, 0, 255, 0x34, 0, 1])),
    "rle8_bomb_16384x16384.bmp": rle8(16384, 16384,
                                      [255, 7, 0, 2, 0, 255, 255, 9, 0, 2, 255, 255, 255, 200, 0, 1], colours=256),
    # Pixel counts around the limit of 2^28, with only a few rows of data behind the header.
    "one_bit_20000x15000_rows_cut_short.bmp": bmp(info_header(20000, 15000, 1, colours_used=2), grey_table(2),
                                                  bytes(range(256))),
    "one_bit_16384x16385_rows_cut_short.bmp": bmp(info_header(16384, 16385, 1, colours_used=2), grey_table(2),
                                                  bytes(range(256))),
    "one_bit_16384x16384_rows_cut_short.bmp": bmp(info_header(16384, 16384, 1, colours_used=2), grey_table(2),
                                                  bytes(range(256))),
    "header_claims_100000x100000.bmp": bmp(info_header(100000, 100000, 24), pixels=bytes(range(64))),
    # One damaged field or part each.
    "bad_magic.bmp": small_8bit(magic=b"MB"),
    "header_size_66.bmp": small_8bit(size=66),
    "planes_2.bmp": small_8bit(planes=2),
    "compression_5.bmp": small_8bit(compression=BI_PNG),
    "rle8_top_down.bmp": rle8(4, 2, [4, 1, 0, 0, 4, 2, 0, 1], height_sign=-1),
    "colour_table_runs_into_pixels.bmp": bmp(info_header(4, 2, 8, colours_used=200), grey_table(4), bytes(8)),
    "bitfield_masks_overlap.bmp": bmp(info_header(2, 2, 16, BI_BITFIELDS),
                                      struct.pack("<III", 0xF800, 0x0FE0, 0x001F), bytes(8)),
    "pixels_past_end.bmp": bmp(info_header(4, 4, 8, colours_used=4), grey_table(4), bytes([1, 2, 3, 1])),
    "pixel_offset_past_end.bmp": bmp(info_header(4, 2, 8, colours_used=4), grey_table(4), bytes(8), pixel_offset=4096),
    # Run-length codes that go wrong part way: what came before stays, the rest of the picture is index 0.
    # Bottom row painted with index 1, then a delta 200 rows up, past the top of a 4 x 4 picture.
    "rle8_delta_past_top.bmp": rle8(4, 4, [4, 1, 0, 2, 0, 200, 4, 3, 0, 1]),
    # Next row up: an absolute run of 200 pixels of which only 3 bytes are in the file.
    "rle8_absolute_run_past_data.bmp": rle8(4, 4, [0, 0, 0, 200, 1, 2, 3]),
}


def main():
    folder = Path(sys.argv[1] if len(sys.argv) > 1 else Path(__file__).parent)
    for name, data in FILES.items():
        (folder / name).write_bytes(data)


if __name__ == "__main__":
    main()
