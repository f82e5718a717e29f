"""Tests of tools/compare-outputs' corpus and comparison, without building anything:
    python3 -m unittest discover -s tools/compare_outputs
"""
import os
import stat
import struct
import sys
import tempfile
import textwrap
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import compare_outputs  # noqa: E402
import corpus  # noqa: E402


def pattern_photo(width, height):
    """A picture whose every pixel differs from its neighbours in every channel."""
    pattern = bytes((i * 37 + i // 7) & 255 for i in range(3 * (width + height) + 3))
    return corpus.Photo(width, height, [pattern[3 * y:3 * y + 3 * width] for y in range(height)])


def decode_rle(stream, width, height, depth):
    """An RLE8 or RLE4 stream decoded on its own terms: rows top-down with None where the stream sets
    nothing, the codes it used, and which pixels (x, y from the top) absolute runs set. Fails on any
    code that leaves the picture."""
    rows = [[None] * width for _ in range(height)]  # bottom-up while decoding
    codes = set()
    absolute = set()
    x = y = i = 0

    def put(value, from_absolute=False):
        nonlocal x
        assert x < width and y < height, "a pixel outside the picture at %d,%d" % (x, y)
        rows[y][x] = value
        if from_absolute:
            absolute.add((x, height - 1 - y))
        x += 1

    while True:
        count, value = stream[i], stream[i + 1]
        i += 2
        if count:
            codes.add("run")
            for n in range(count):
                put(value if depth == 8 else (value >> 4 if n % 2 == 0 else value & 15))
        elif value == 0:
            codes.add("end of line" if x < width else "row done")
            x, y = 0, y + 1
        elif value == 1:
            codes.add("end of bitmap")
            break
        elif value == 2:
            dx, dy = stream[i], stream[i + 1]
            i += 2
            codes.add("delta up" if dy else "delta")
            x, y = x + dx, y + dy
            assert x < width and y < height, "a delta outside the picture"
        else:
            size = value if depth == 8 else (value + 1) // 2
            payload = stream[i:i + size]
            for n in range(value):
                put(payload[n] if depth == 8 else (payload[n // 2] >> 4 if n % 2 == 0 else payload[n // 2] & 15),
                    from_absolute=True)
            codes.add("odd absolute" if value % 2 else "even absolute")
            i += size + size % 2
    assert i == len(stream), "bytes after the end of bitmap"
    return list(reversed(rows)), codes, absolute


class RleStreamTest(unittest.TestCase):
    def test_streams_stay_in_the_picture_use_every_code_and_carry_the_source_in_absolute_runs(self):
        for depth, width, height, seed in [(8, 331, 40, 8), (4, 331, 40, 4), (8, 37, 23, 1), (4, 5, 3, 2),
                                           (8, 1, 1, 3)]:
            with self.subTest(depth=depth, width=width, height=height):
                source = [[(x * 7 + y * 3) % (1 << depth) for x in range(width)] for y in range(height)]
                decoded, codes, absolute = decode_rle(corpus.rle_encode(source, depth, seed), width, height, depth)
                for x, y in absolute:
                    self.assertEqual(decoded[y][x], source[y][x], "pixel %d,%d" % (x, y))
                self.assertIn("end of bitmap", codes)
                if width > 300:
                    self.assertLessEqual({"run", "odd absolute", "even absolute", "delta", "delta up",
                                          "end of line"}, codes)
                    written = sum(v is not None for row in decoded for v in row)
                    self.assertGreater(written, width * height // 2)
                    self.assertGreater(len(absolute), width * height // 4)

    def test_an_early_end_of_bitmap_leaves_the_upper_rows_unset(self):
        source = [[x % 16 for x in range(50)] for _ in range(20)]
        decoded, codes, _ = decode_rle(corpus.rle_encode(source, 4, 5, stop_after_rows=8), 50, 20, 4)
        self.assertIn("end of bitmap", codes)
        self.assertTrue(all(v is None for row in decoded[:20 - 8] for v in row))


class PackingTest(unittest.TestCase):
    def test_rows_are_packed_bottom_up_with_set_padding(self):
        cases = [
            ("1-bit", [[1, 0, 1]], 1, b"\xbf\xff\xff\xff"),
            ("4-bit", [[1, 2, 3]], 4, b"\x12\x3f\xff\xff"),
            ("8-bit two rows", [[1, 2], [3, 4]], 8, b"\x03\x04\xff\xff\x01\x02\xff\xff"),
            ("16-bit", [[0x1234]], 16, b"\x34\x12\xff\xff"),
            ("24-bit", [[(1, 2, 3)]], 24, b"\x03\x02\x01\xff"),
            ("32-bit", [[0x01020304]], 32, b"\x04\x03\x02\x01"),
        ]
        for name, rows, depth, packed in cases:
            with self.subTest(name):
                self.assertEqual(corpus.pack_rows(rows, depth), packed)
        self.assertEqual(corpus.pack_rows([[1, 2], [3, 4]], 8, bottom_up=False), b"\x01\x02\xff\xff\x03\x04\xff\xff")

    def test_colours_fill_their_bit_fields(self):
        cases = [
            ((255, 0, 0), (0xF800, 0x07E0, 0x001F, 0), 255, 0xF800),
            ((0, 255, 0), (0xF800, 0x07E0, 0x001F, 0), 255, 0x07E0),
            ((255, 255, 255), (0x3FF00000, 0x000FFC00, 0x000003FF, 0), 255, 0x3FFFFFFF),
            ((0, 0, 255), (0x000000FF, 0x0000FF00, 0x00FF0000, 0), 255, 0xFF0000),
            ((128, 128, 128), (0x0F00, 0x00F0, 0x000F, 0xF000), 0, 0x0888),
        ]
        for rgb, masks, alpha, word in cases:
            with self.subTest(masks=masks, rgb=rgb):
                self.assertEqual(corpus.encode_masks(*rgb, masks, alpha), word)


class LayoutFilesTest(unittest.TestCase):
    def test_every_file_says_its_own_length_size_and_where_its_pixels_are(self):
        photo = pattern_photo(40, 30)
        for width, height in [(37, 23), (1, 1)]:
            files = corpus.layout_files(photo, width, height, "t")
            self.assertEqual(len({name for name, _, _ in files}), len(files))
            for name, data, _ in files:
                with self.subTest(name=name):
                    self.assertEqual(data[:2], b"BM")
                    self.assertEqual(struct.unpack_from("<I", data, 2)[0], len(data))
                    self.assertEqual(corpus.bmp_size(data), (width, height))
                    header_size = struct.unpack_from("<I", data, 14)[0]
                    pixel_offset = struct.unpack_from("<I", data, 10)[0]
                    self.assertGreaterEqual(pixel_offset, 14 + header_size)
                    if header_size >= 24:  # an OS/2 2.x header may end before the image size
                        self.assertEqual(struct.unpack_from("<I", data, 34)[0], len(data) - pixel_offset)
                    compression = struct.unpack_from("<I", data, 30)[0] if header_size >= 20 else 0
                    if compression in (corpus.BI_RGB, corpus.BI_BITFIELDS, corpus.BI_ALPHABITFIELDS):
                        depth = struct.unpack_from("<H", data, 24 if header_size == 12 else 28)[0]
                        self.assertEqual(len(data) - pixel_offset, corpus.stride_of(width, depth) * height)

    def test_the_corpus_is_the_same_bytes_every_time(self):
        maker_source = textwrap.dedent("""\
            #!/usr/bin/env python3
            import sys
            sys.path.insert(0, %r)
            import corpus
            width, height = int(sys.argv[1]), int(sys.argv[2])
            pattern = bytes((i * 11) & 255 for i in range(3 * (width + height)))
            rows = b"".join(pattern[3 * y:3 * y + 3 * width] + b"\\0" * (-3 * width %% 4) for y in range(height))
            open(sys.argv[3], "wb").write(corpus.bmp_file(width, height, 24, rows))
            """ % os.path.dirname(os.path.abspath(corpus.__file__)))
        with tempfile.TemporaryDirectory() as folder:
            maker = os.path.join(folder, "maker")
            with open(maker, "w") as f:
                f.write(maker_source)
            os.chmod(maker, stat.S_IRWXU)
            first = corpus.generate(os.path.join(folder, "a"), maker, quick=True)
            second = corpus.generate(os.path.join(folder, "b"), maker, quick=True)
            self.assertEqual([(e.name, e.width, e.height, e.expect) for e in first],
                             [(e.name, e.width, e.height, e.expect) for e in second])
            self.assertEqual(len({e.name for e in first}), len(first))
            for a, b in zip(first, second):
                if a.name == "damaged-missing":
                    self.assertFalse(os.path.exists(a.path))
                    continue
                with open(a.path, "rb") as fa, open(b.path, "rb") as fb:
                    self.assertEqual(fa.read(), fb.read(), a.name)
            self.assertFalse(any(e.name.startswith("photo-") and e.width * e.height >= 3000 * 2000 for e in first), "--quick keeps the largest photos")


class ModesTest(unittest.TestCase):
    def test_cuts_include_the_bottom_right_corner_once_and_every_kind_shrinks(self):
        modes = [mode for mode, _ in compare_outputs.modes_for(corpus.Entry("x", "x.bmp", 200, 150, "good"))]
        self.assertIn("equipment at 136,86", modes)
        self.assertIn("monster at -100,-150", modes)
        self.assertEqual(sum(m.endswith("shrink") for m in modes), 3)
        self.assertEqual(len(modes), 3 * 6)
        square = [mode for mode, _ in compare_outputs.modes_for(corpus.Entry("x", "x.bmp", 64, 64, "good"))]
        self.assertEqual(square.count("equipment at 0,0"), 1)
        unknown = [mode for mode, _ in compare_outputs.modes_for(corpus.Entry("x", "x.bmp", 0, 0, "bad"))]
        self.assertEqual(len(unknown), 3 * 5)


class RegionModesTest(unittest.TestCase):
    def test_regions_stand_for_the_cut_and_the_shrink_they_equal(self):
        entry = corpus.Entry("x", "x.bmp", 200, 150, "good")
        existing = {mode for mode, _ in compare_outputs.modes_for(entry)}
        modes = {mode: (args, same_as) for mode, args, same_as in compare_outputs.region_modes_for(entry)}
        self.assertEqual(modes["portrait region 76,25,124,125"][1], "portrait at 76,25")
        self.assertEqual(modes["monster region 0,0,200,150"][1], "monster shrink")
        self.assertEqual(modes["equipment fill"], (["--kind", "equipment", "--fill"], None))
        self.assertEqual(modes["portrait region 50,37,100,75"][0][-2:], ["--region", "50,37,100,75"])
        self.assertNotIn("monster region 0,0,300,300", modes, "a frame that does not fit is no region")
        for mode, (_, same_as) in modes.items():
            if same_as:
                self.assertIn(same_as, existing, mode)

    def test_a_picture_of_the_frames_size_has_one_region_for_the_cut_and_the_shrink(self):
        modes = compare_outputs.region_modes_for(corpus.Entry("x", "x.bmp", 64, 64, "good"))
        names = [mode for mode, _, _ in modes]
        self.assertEqual(len(names), len(set(names)))
        self.assertIn(("equipment region 0,0,64,64", "equipment at 0,0"), [(m, s) for m, _, s in modes])


class ColourModesTest(unittest.TestCase):
    def test_nearest_stands_for_the_run_without_the_option_and_the_others_for_none(self):
        entry = corpus.Entry("x", "x.bmp", 200, 150, "good")
        existing = {mode for mode, _ in compare_outputs.modes_for(entry)}
        existing |= {mode for mode, _, _ in compare_outputs.region_modes_for(entry)}
        modes = {mode: (args, same_as) for mode, args, same_as in compare_outputs.colour_modes_for(entry)}
        self.assertEqual(len(modes), 3 * 3 * 3)
        self.assertEqual(modes["monster shrink dithered"], (["--kind", "monster", "--shrink", "--colours", "dithered"], None))
        self.assertEqual(modes["portrait at 10,20 nearest"][1], "portrait at 10,20")
        for mode, (args, same_as) in modes.items():
            self.assertEqual(same_as is not None, args[-1] == "nearest", mode)
            if same_as:
                self.assertIn(same_as, existing, mode)


class CompareTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)

    def side(self, name, files, status="exit 0", stdout="", stderr=""):
        folder = os.path.join(self.folder.name, name)
        os.makedirs(folder)
        for file, data in files.items():
            with open(os.path.join(folder, file), "wb") as f:
                f.write(data)
        return compare_outputs.Result(status, stdout, stderr, folder)

    def compare(self, base, work):
        run = compare_outputs.Run(corpus.Entry("x", "x.bmp", 1, 1, "good"), "portrait at 0,0", [])
        run.results = {"base": base, "work": work}
        return compare_outputs.compare(run)

    def test_the_same_outputs_show_nothing(self):
        self.assertEqual(self.compare(self.side("a", {"x.bmp": b"BM12"}, stdout="x -> <out>/x.bmp\n"),
                                      self.side("b", {"x.bmp": b"BM12"}, stdout="x -> <out>/x.bmp\n")), [])

    def test_each_difference_is_named_with_both_sides(self):
        found = dict(self.compare(
            self.side("a", {"x.bmp": b"BM1234", "only-base.bmp": b""}, "exit 0", "done\n", "a\nb\n"),
            self.side("b", {"x.bmp": b"BM1x34z", "only-work.bmp": b""}, "exit 1", "done\n", "a\nc\n")))
        self.assertEqual(found["status"], ["status: exit 0 vs exit 1"])
        self.assertEqual(found["messages"], ["stderr differs:", "  base: b", "  work: c"])
        self.assertEqual(found["bytes"], ["only-base.bmp written by base only",
                                          "only-work.bmp written by the working tree only",
                                          "x.bmp: 2 bytes differ, the first at byte 3, 6 vs 7 bytes long"])

    def test_an_option_the_base_lacks_is_no_difference_unless_the_working_tree_crashes(self):
        refused = dict(status="exit 2", stderr="varnhold-bmp-convert: unknown option --region\nTry '--help'.\n")
        for work_status, expected in [("exit 0", []), ("exit 1", []), ("signal 11", ["status"]),
                                      ("timed out", ["status"])]:
            with self.subTest(work_status):
                run = compare_outputs.Run(corpus.Entry("x", "x.bmp", 1, 1, "good"), "portrait fill", [],
                                          may_be_new=True)
                run.results = {"base": self.side("base-" + work_status, {}, **refused),
                               "work": self.side("work-" + work_status, {"x.bmp": b"BM"}, work_status)}
                self.assertEqual([aspect for aspect, _ in compare_outputs.compare(run)], expected)
        # Another usage error of the base, or a mode every base has, is compared as any run is.
        run = compare_outputs.Run(corpus.Entry("x", "x.bmp", 1, 1, "good"), "portrait at 0,0", [])
        run.results = {"base": self.side("old-base", {}, **refused), "work": self.side("old-work", {"x.bmp": b"BM"})}
        self.assertEqual([aspect for aspect, _ in compare_outputs.compare(run)], ["status", "messages", "bytes"])

    def test_a_run_that_stands_for_another_must_write_its_file(self):
        def run_of(mode, name, data, status="exit 0"):
            run = compare_outputs.Run(corpus.Entry("x", "x.bmp", 1, 1, "good"), mode, [], may_be_new=True,
                                      same_as="portrait shrink")
            run.results = {"base": self.side(name + "-base", {"x.bmp": data}, status),
                           "work": self.side(name + "-work", {"x.bmp": data}, status)}
            return run
        shrink = run_of("portrait shrink", "shrink", b"BM12")
        self.assertEqual(compare_outputs.compare(run_of("portrait region 0,0,1,1", "same", b"BM12"), shrink), [])
        found = dict(compare_outputs.compare(run_of("portrait region 0,0,1,1", "other", b"BM13"), shrink))
        self.assertEqual(found["bytes"], ["x.bmp: 1 bytes differ, the first at byte 3, against [portrait shrink]"])
        found = dict(compare_outputs.compare(run_of("portrait region 0,0,1,1", "failed", b"BM12", "exit 1"), shrink))
        self.assertEqual(found["bytes"], ["status: exit 1 vs exit 0 of [portrait shrink]"])

    def test_a_missing_line_is_shown_as_missing(self):
        found = dict(self.compare(self.side("a", {}, stdout="one\n"), self.side("b", {}, stdout="one\ntwo\n")))
        self.assertEqual(found["messages"], ["stdout differs:", "  base: (no line 2)", "  work: two"])


class ExecuteTest(unittest.TestCase):
    def test_the_sides_folders_are_replaced_and_the_settings_file_is_the_one_given(self):
        with tempfile.TemporaryDirectory() as folder:
            converter = os.path.join(folder, "convert")
            with open(converter, "w") as f:
                f.write(textwrap.dedent("""\
                    #!/bin/sh
                    # --kind K --at X,Y --output-dir DIR --force FILE
                    echo "$8 -> $6/out.bmp"
                    echo "settings: $VARNHOLD_REGISTRY" >&2
                    printf 'BM' > "$6/out.bmp"
                    exit 1
                    """))
            os.chmod(converter, stat.S_IRWXU)
            corpus_folder = os.path.join(folder, "corpus")
            entry = corpus.Entry("pic", os.path.join(corpus_folder, "pic.bmp"), 5, 5, "good")
            run = compare_outputs.Run(entry, "portrait at 0,0", ["--kind", "portrait", "--at", "0,0"])
            results = {side: compare_outputs.execute(converter, run, side, os.path.join(folder, "runs"),
                                                     "/nonexistent/registry.reg", corpus_folder)
                       for side in compare_outputs.SIDES}
            self.assertNotEqual(results["base"].folder, results["work"].folder)
            for result in results.values():
                self.assertEqual(result.status, "exit 1")
                self.assertEqual(result.stdout, "<corpus>/pic.bmp -> <out>/out.bmp\n")
                self.assertEqual(result.stderr, "settings: /nonexistent/registry.reg\n")
                self.assertEqual(os.listdir(result.folder), ["out.bmp"])
            run.results = results
            self.assertEqual(compare_outputs.compare(run), [])


if __name__ == "__main__":
    unittest.main()
