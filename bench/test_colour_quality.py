"""Checks of bench/colour-quality's measures against known values, and of how it finds its methods:
    /usr/bin/python3 -m unittest discover -s bench -p 'test_colour_quality.py'    (or colour-quality selftest)
Needs numpy and Pillow; skipped without them."""
import contextlib
import io
import os
import stat
import struct
import sys
import tempfile
import unittest

try:
    import numpy as np
    from PIL import Image
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import colour_quality as cq
    MISSING = None
except ImportError as error:  # the measures need both
    MISSING = "needs numpy and Pillow (%s)" % error

needs_numpy_and_pillow = unittest.skipIf(MISSING is not None, MISSING or "")

# Sharma, Wu and Dalal 2005, table 1: (L1, a1, b1), (L2, a2, b2), CIEDE2000. Chosen for the cases an
# implementation gets wrong: a hue angle near 0/360 (9-12), the mean hue across 180 (13-15), a zero
# chroma (7, 8), the blue region's rotation term (1, 4), large differences (17, 19), dark and light.
SHARMA_PAIRS = [
    (1, (50.0, 2.6772, -79.7751), (50.0, 0.0, -82.7485), 2.0425),
    (4, (50.0, -1.3802, -84.2814), (50.0, 0.0, -82.7485), 1.0000),
    (7, (50.0, 0.0, 0.0), (50.0, -1.0, 2.0), 2.3669),
    (8, (50.0, -1.0, 2.0), (50.0, 0.0, 0.0), 2.3669),
    (9, (50.0, 2.49, -0.001), (50.0, -2.49, 0.0009), 7.1792),
    (11, (50.0, 2.49, -0.001), (50.0, -2.49, 0.0011), 7.2195),
    (13, (50.0, -0.001, 2.49), (50.0, 0.0009, -2.49), 4.8045),
    (15, (50.0, -0.001, 2.49), (50.0, 0.0011, -2.49), 4.7461),
    (16, (50.0, 2.5, 0.0), (50.0, 0.0, -2.5), 4.3065),
    (17, (50.0, 2.5, 0.0), (73.0, 25.0, -18.0), 27.1492),
    (19, (50.0, 2.5, 0.0), (56.0, -27.0, -3.0), 31.9030),
    (25, (60.2574, -34.0099, 36.2677), (60.4626, -34.1751, 39.4387), 1.2644),
    (29, (22.7233, 20.0904, -46.6940), (23.0331, 14.9730, -42.5619), 2.0373),
    (31, (90.8027, -2.0831, 1.4410), (91.1528, -1.6435, 0.0447), 1.4441),
    (33, (6.7747, -0.2908, -2.4247), (5.8714, -0.0985, -2.2286), 0.6377),
    (34, (2.0776, 0.0795, -1.1350), (0.9033, -0.0636, -0.5514), 0.9082),
]

# sRGB 8-bit colours and their CIELAB (D65), as the usual converters give them.
KNOWN_LAB = [
    ((255, 255, 255), (100.0, 0.0, 0.0)),
    ((0, 0, 0), (0.0, 0.0, 0.0)),
    ((255, 0, 0), (53.2408, 80.0925, 67.2032)),
    ((0, 255, 0), (87.7347, -86.1827, 83.1793)),
    ((0, 0, 255), (32.2970, 79.1875, -107.8602)),
    ((119, 119, 119), (50.0, 0.0, 0.0)),  # the grey of lightness 50 (50.03 rounded to 8 bits)
]


@needs_numpy_and_pillow
class ColourDifference(unittest.TestCase):
    def test_sharma_pairs_both_ways(self):
        first = np.array([pair[1] for pair in SHARMA_PAIRS])
        second = np.array([pair[2] for pair in SHARMA_PAIRS])
        want = np.array([pair[3] for pair in SHARMA_PAIRS])
        for label, got in (("as listed", cq.ciede2000(first, second)), ("swapped", cq.ciede2000(second, first))):
            for (number, _, _, expected), value in zip(SHARMA_PAIRS, got):
                with self.subTest(pair=number, order=label):
                    self.assertAlmostEqual(value, expected, delta=5e-5)

    def test_same_colour_is_zero(self):
        lab = np.array([[50.0, 0.0, 0.0], [35.0, -44.0, 3.8], [90.0, 0.0, -1e-9]])
        np.testing.assert_allclose(cq.ciede2000(lab, lab), 0.0, atol=1e-12)

    def test_srgb_to_lab_known_colours(self):
        pixels = np.array([[rgb for rgb, _ in KNOWN_LAB]], dtype=np.uint8)
        got = cq.linear_to_lab(cq.pixels_to_linear(pixels))[0]
        for (rgb, expected), lab in zip(KNOWN_LAB, got):
            with self.subTest(rgb=rgb):
                np.testing.assert_allclose(lab, expected, atol=0.05 if rgb == (119, 119, 119) else 2e-3)

    def test_srgb_curve_round_trip_and_midpoint(self):
        values = np.linspace(0, 1, 1001)
        np.testing.assert_allclose(cq.encode_srgb(cq.decode_srgb(values)), values, atol=1e-12)
        # 50 % linear light is sRGB 0.7354 (188 of 255), not 0.5: the curve is what makes grain merge right.
        self.assertAlmostEqual(float(cq.encode_srgb(0.5)), 0.735357, places=5)
        self.assertAlmostEqual(float(cq.decode_srgb(0.04045)), 0.04045 / 12.92, places=12)


@needs_numpy_and_pillow
class Blur(unittest.TestCase):
    def test_flat_picture_stays_flat_to_its_edges(self):
        for size in [(1, 1), (3, 7), (40, 31)]:
            with self.subTest(size=size):
                flat = np.full(size + (3,), 0.0)
                flat[..., :] = (0.2, 0.5, 0.9)
                np.testing.assert_allclose(cq.blur_linear(flat), flat, atol=1e-12)

    def test_impulse_spreads_as_a_unit_gaussian(self):
        impulse = np.zeros((21, 21, 3))
        impulse[10, 10] = 1.0
        blurred = cq.blur_linear(impulse)
        self.assertAlmostEqual(float(blurred[..., 0].sum()), 1.0, places=12)
        taps = np.exp(-0.5 * np.arange(-4, 5) ** 2)
        taps /= taps.sum()
        np.testing.assert_allclose(blurred[6:15, 6:15, 1], np.outer(taps, taps), atol=1e-12)
        self.assertEqual(float(blurred[10, 0, 2]), 0.0)  # cut at 4 sigma

    def test_black_and_white_grain_merges_to_the_grey_of_half_the_light(self):
        # A 1-pixel checkerboard of black and white looks, at 1:1, like sRGB 188 (half the light), not 128.
        size = 40
        checker = ((np.add.outer(np.arange(size), np.arange(size)) % 2) * 255).astype(np.uint8)
        grain = np.repeat(checker[:, :, None], 3, axis=2)
        light_grey = np.full_like(grain, 188)
        mid_grey = np.full_like(grain, 128)
        against_light = cq.measure(light_grey, grain)
        against_mid = cq.measure(mid_grey, grain)
        self.assertGreater(against_light["dE00"], 30)
        self.assertLess(against_light["dE00 blurred"], 1.0)
        self.assertGreater(against_mid["dE00 blurred"], 15)


@needs_numpy_and_pillow
class StructuralSimilarity(unittest.TestCase):
    def test_a_picture_against_itself_is_one(self):
        picture = np.random.default_rng(3).random((30, 25))
        self.assertAlmostEqual(cq.ssim(picture, picture), 1.0, places=12)

    def test_flat_pictures_give_the_luminance_term(self):
        # No variance: contrast and structure are C2 / C2, leaving (2 m1 m2 + C1) / (m1^2 + m2^2 + C1).
        c1 = 0.01 ** 2
        want = (2 * 0.3 * 0.5 + c1) / (0.3 ** 2 + 0.5 ** 2 + c1)
        self.assertAlmostEqual(cq.ssim(np.full((20, 20), 0.3), np.full((20, 20), 0.5)), want, places=10)

    def test_noise_lowers_it_and_the_order_does_not_matter(self):
        rng = np.random.default_rng(4)
        picture = rng.random((32, 32))
        slightly = np.clip(picture + rng.normal(0, 0.02, picture.shape), 0, 1)
        badly = np.clip(picture + rng.normal(0, 0.2, picture.shape), 0, 1)
        self.assertGreater(cq.ssim(picture, slightly), cq.ssim(picture, badly))
        self.assertAlmostEqual(cq.ssim(picture, badly), cq.ssim(badly, picture), places=12)
        self.assertLess(cq.ssim(picture, badly), 0.9)

    def test_smaller_than_the_window_is_refused(self):
        with self.assertRaises(cq.Unfit):
            cq.ssim(np.zeros((10, 30)), np.zeros((10, 30)))

    def test_measure_refuses_other_sizes(self):
        with self.assertRaises(cq.Unfit):
            cq.measure(np.zeros((20, 20, 3), np.uint8), np.zeros((20, 21, 3), np.uint8))


def write_bmp(path, bits=8, header_size=40, colours=None, truncate=None):
    """A small BMP: 2 x 1 pixels, the colour table given as (r, g, b) and stored blue, green, red, 0."""
    colours = colours or [(i, 255 - i, (7 * i) % 256) for i in range(256)]
    table = b"".join(bytes((b, g, r, 0)) for r, g, b in colours)
    pixels = bytes(4)
    info = struct.pack("<IiiHHIIiiII", header_size, 2, 1, 1, bits, 0, len(pixels), 0, 0, 0, 0)
    offset = 14 + len(info) + len(table)
    data = b"BM" + struct.pack("<IHHI", offset + len(pixels), 0, 0, offset) + info + table + pixels
    with open(path, "wb") as handle:
        handle.write(data[:truncate])


@needs_numpy_and_pillow
class GamePalette(unittest.TestCase):
    def test_table_is_read_as_red_green_blue(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "p.bmp")
            write_bmp(path)
            palette = cq.read_game_palette(path)
        self.assertEqual(palette.shape, (256, 3))
        self.assertEqual(palette[0].tolist(), [0, 255, 0])
        self.assertEqual(palette[200].tolist(), [200, 55, 1400 % 256])

    def test_files_that_are_not_an_8_bit_table_are_refused(self):
        cases = {"truncated in the table": dict(truncate=54 + 1000), "24 bits": dict(bits=24),
                 "another header": dict(header_size=108)}
        with tempfile.TemporaryDirectory() as folder:
            for label, options in cases.items():
                with self.subTest(label):
                    path = os.path.join(folder, "bad.bmp")
                    write_bmp(path, **options)
                    with self.assertRaises(cq.Unfit):
                        cq.read_game_palette(path)

    def test_the_games_palette_file_reads(self):
        palette = cq.read_game_palette()
        self.assertEqual(palette.shape, (256, 3))
        self.assertGreater(len(set(map(tuple, palette.tolist()))), 200)


@needs_numpy_and_pillow
class Pictures(unittest.TestCase):
    def test_centre_box_has_the_kinds_proportions(self):
        cases = [((6028, 3391), (300, 300), (1318.5, 0.0, 4709.5, 3391.0)),
                 ((512, 512), (124, 125), (2.048, 0.0, 509.952, 512.0)),  # the portrait is a little taller than wide
                 ((400, 600), (300, 300), (0.0, 100.0, 400.0, 500.0)),
                 ((124, 125), (124, 125), (0.0, 0.0, 124.0, 125.0))]
        for size, kind, want in cases:
            with self.subTest(size=size, kind=kind):
                np.testing.assert_allclose(cq.centre_box(size, kind), want, atol=1e-9)

    def test_made_pictures_are_made_once_at_each_kinds_size(self):
        made = ["hue-sweep", "skin-ramp", "sky-gradient"]
        with tempfile.TemporaryDirectory() as folder:
            kept = os.path.join(folder, cq.picture_name("skin-ramp", "portrait"))
            Image.new("RGB", (124, 125), (1, 2, 3)).save(kept)
            there = cq.make_pictures(folder, list(cq.KINDS), cq.PHOTO_MAKER, made)
            self.assertEqual(len(there), len(made) * len(cq.KINDS))
            for entry, kind, path in there:
                with self.subTest(picture=os.path.basename(path)), Image.open(path) as picture:
                    self.assertEqual((picture.format, picture.mode, picture.size), ("PNG", "RGB", cq.KINDS[kind]))
                    if path != kept:
                        self.assertGreater(len(picture.getcolors(1 << 24)), 500)  # a gradient, not a flat fill
            with Image.open(kept) as picture:
                self.assertEqual(picture.getpixel((5, 5)), (1, 2, 3))


FAKE_CONVERTER = """\
#!{python}
# Stands for a converter from before --colours: refuses it as a usage error, else writes a paletted BMP.
import sys
from PIL import Image
args = sys.argv[1:]
if "--colours" in args:
    sys.stderr.write("varnhold-bmp-convert: unknown option --colours\\n")
    sys.exit(2)
out, source = args[args.index("-o") + 1], args[-1]
size = {size}
picture = Image.open(source).convert("RGB")
if size:
    picture = picture.resize(size)
picture.quantize(colors=16).save(out, "BMP")
"""

# Stands for a converter that takes --colours: notes its arguments, matches to the game's palette (plain,
# or Floyd-Steinberg for dithered).
COLOURS_CONVERTER = """\
#!{python}
import sys
from PIL import Image
args = sys.argv[1:]
with open({log!r}, "a") as log:
    log.write(" ".join(args) + "\\n")
colours = args[args.index("--colours") + 1] if "--colours" in args else "nearest"
if colours not in ("nearest", "perceptual", "dithered"):
    sys.exit(2)
out, source = args[args.index("-o") + 1], args[-1]
dither = Image.Dither.FLOYDSTEINBERG if colours == "dithered" else Image.Dither.NONE
Image.open(source).convert("RGB").quantize(palette=Image.open({palette!r}), dither=dither).save(out, "BMP")
"""


def write_script(path, text):
    with open(path, "w") as handle:
        handle.write(text)
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)
    return path


@needs_numpy_and_pillow
class Methods(unittest.TestCase):
    def fake_converter(self, folder, size=None):
        return write_script(os.path.join(folder, "fake-convert"), FAKE_CONVERTER.format(python=sys.executable, size=size))

    def test_a_converter_with_colours_is_run_with_each_method(self):
        with tempfile.TemporaryDirectory() as folder:
            log = os.path.join(folder, "args.log")
            converter = write_script(os.path.join(folder, "convert"), COLOURS_CONVERTER.format(
                python=sys.executable, log=log, palette=cq.PALETTE_BMP))
            methods, left_out = cq.available_methods(converter, cq.read_game_palette(), folder)
            self.assertFalse([line for line in left_out if line.startswith("ours")])
            ours = {method.key: method for method in methods if method.ours}
            self.assertEqual(sorted(ours), ["dithered", "nearest", "perceptual"])
            self.assertTrue(ours["dithered"].floyd_steinberg)
            source = os.path.join(folder, "s.png")
            Image.new("RGB", (124, 125), (90, 60, 30)).save(source)
            open(log, "w").close()
            for key in ("nearest", "perceptual", "dithered"):
                self.assertEqual(ours[key].run(source, "portrait", folder).shape, (125, 124, 3))
            with open(log) as handle:
                runs = [line.split() for line in handle]
            for key, run in zip(("nearest", "perceptual", "dithered"), runs):
                with self.subTest(key):
                    self.assertEqual(run[:4], ["--kind", "portrait", "--colours", key])
                    self.assertEqual(run[-1], source)

    def test_survey_prints_each_groups_table_and_the_sheet(self):
        with tempfile.TemporaryDirectory() as folder:
            converter = write_script(os.path.join(folder, "convert"), COLOURS_CONVERTER.format(
                python=sys.executable, log=os.path.join(folder, "args.log"), palette=cq.PALETTE_BMP))
            sheet = os.path.join(folder, "sheet.png")
            out = io.StringIO()
            with contextlib.redirect_stdout(out), contextlib.redirect_stderr(io.StringIO()):
                status = cq.main(["survey", os.path.join(folder, "pictures"), "--kinds", "equipment,portrait",
                                  "--only", "hue-sweep,skin-ramp", "--converter", converter, "--detail",
                                  "--methods", "nearest,perceptual,dithered,pillow-fs", "--sheet", sheet])
            self.assertEqual(status, 0)
            text = out.getvalue()
            self.assertIn("### made pictures: 4 (equipment, portrait)", text)
            self.assertNotIn("### photos", text)
            self.assertNotIn("failed:", text)
            rows = [line for line in text.splitlines() if line.startswith("| ours: dithered | 4 |")]
            self.assertEqual(len(rows), 2)  # every picture, and the made ones
            self.assertIn("| 4/4 |", rows[0])  # its blurred difference below nearest's on each gradient
            self.assertEqual(len([line for line in text.splitlines() if line.startswith("| skin-ramp |")]), 8)
            with Image.open(sheet) as picture:
                # Seven columns of the widest picture at 2x (124 -> 248) with their gaps; two rows a kind.
                self.assertEqual(picture.width, 7 * (248 + 6) + 6)
                self.assertEqual(picture.height, 20 + 2 * (2 * 64 + 20) + 2 * (2 * 125 + 20))

    def test_a_converter_without_colours_gives_nearest_and_names_what_it_lacks(self):
        palette = np.array([(i, i, i) for i in range(256)], dtype=np.uint8)
        with tempfile.TemporaryDirectory() as folder:
            methods, left_out = cq.available_methods(self.fake_converter(folder), palette, folder)
            keys = [method.key for method in methods]
            self.assertIn("nearest", keys)
            self.assertNotIn("perceptual", keys)
            self.assertNotIn("dithered", keys)
            self.assertEqual(len([line for line in left_out if "refuses --colours" in line and "exit 2" in line]), 2)
            source = os.path.join(folder, "s.png")
            Image.new("RGB", (64, 64), (90, 60, 30)).save(source)
            nearest = methods[keys.index("nearest")]
            self.assertEqual(nearest.run(source, "equipment", folder).shape, (64, 64, 3))

    def test_an_output_of_the_wrong_size_is_refused(self):
        palette = np.zeros((256, 3), dtype=np.uint8)
        with tempfile.TemporaryDirectory() as folder:
            methods, _ = cq.available_methods(self.fake_converter(folder, (60, 64)), palette, folder, ["nearest"])
            source = os.path.join(folder, "s.png")
            Image.new("RGB", (64, 64), (90, 60, 30)).save(source)
            with self.assertRaisesRegex(cq.Unfit, "60x64"):
                methods[0].run(source, "equipment", folder)

    def test_a_missing_converter_is_said_once(self):
        palette = np.zeros((256, 3), dtype=np.uint8)
        with tempfile.TemporaryDirectory() as folder:
            methods, left_out = cq.available_methods(os.path.join(folder, "none"), palette, folder)
        self.assertFalse([method for method in methods if method.ours])
        self.assertEqual(len([line for line in left_out if line.startswith("ours:")]), 1)


@needs_numpy_and_pillow
class Summary(unittest.TestCase):
    def test_beating_nearest_counts_lower_differences_and_higher_ssim(self):
        def method(key, fs=False, ours=False):
            return cq.Method(key, key, None, floyd_steinberg=fs, ours=ours)
        nearest, dithered, peer = method("nearest", ours=True), method("dithered", True, True), method("pillow-fs", True)
        results = {}
        for picture, (n, d, p) in {"a": ((5, 4, 0.9), (6, 2, 0.95), (7, 3, 0.8)),
                                   "b": ((5, 4, 0.9), (4, 1, 0.91), (7, 3, 0.7))}.items():
            for key, (de, blurred, ssim) in zip(("nearest", "dithered", "pillow-fs"), (n, d, p)):
                results[(picture, key)] = {"dE00": de, "dE00 blurred": blurred, "SSIM": ssim}
        results[("c", "dithered")] = "the converter failed (1): no"
        rows = {row["method"].key: row for row in cq.summary_rows(results, [nearest, dithered, peer], ["a", "b", "c"])}
        self.assertEqual(rows["dithered"]["count"], 2)
        self.assertAlmostEqual(rows["dithered"]["dE00"], 5.0)
        self.assertEqual(rows["dithered"]["dE00 beats"], (1, 2))
        self.assertEqual(rows["dithered"]["dE00 blurred beats"], (2, 2))
        self.assertEqual(rows["dithered"]["SSIM beats"], (2, 2))  # higher is closer
        self.assertEqual(rows["pillow-fs"]["SSIM beats"], (0, 2))
        self.assertEqual(rows["pillow-fs"]["dE00 beats"], (0, 2))
        lines = cq.claim_lines(list(rows.values()))
        self.assertIn("below every one", lines[0])  # 1.5 against the peer's 3.0
        self.assertIn("perceptual: not available", lines[1])

    def test_claims_need_every_peer_beaten(self):
        def row(key, de, blurred, fs=False, ours=False):
            return {"method": cq.Method(key, key, None, floyd_steinberg=fs, ours=ours), "dE00": de,
                    "dE00 blurred": blurred}
        ours = [row("nearest", 6.0, 5.0, ours=True), row("perceptual", 5.5, 5.1, ours=True),
                row("dithered", 7.0, 1.5, fs=True, ours=True)]
        cases = [([3.0, 2.0], "below every one"), ([3.0, 1.2], "NOT below every one"),
                 ([1.5], "NOT below every one"), ([], "NOT below every one")]
        for peers, verdict in cases:
            with self.subTest(peers=peers):
                rows = ours + [row("peer%d" % i, 8.0, value, fs=True) for i, value in enumerate(peers)]
                rows.append(row("plain", 6.5, 0.5))  # no dithering: not one of the peers the claim is against
                lines = cq.claim_lines(rows)
                self.assertTrue(lines[0].endswith(": " + verdict), lines[0])
                self.assertTrue(lines[1].endswith(": below"), lines[1])
        worse = ours[:1] + [row("perceptual", 6.2, 5.1, ours=True)]
        self.assertTrue(cq.claim_lines(worse)[1].endswith(": NOT below"))
        self.assertIn("dithered: not available", cq.claim_lines(worse)[0])


if __name__ == "__main__":
    unittest.main()
