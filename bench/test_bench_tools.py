"""Checks of the benchmark scripts' own measures (the shrink-quality measure, compare-tools' output checks):
    /usr/bin/python3 -m unittest discover -s bench -p 'test_*.py'
Needs Pillow and numpy (bench/install-peers)."""
import os
import subprocess
import sys
import tempfile
import unittest
from fractions import Fraction

import numpy as np
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import compare_tools  # noqa: E402
import shrink_quality  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))


def exact_area_average(pixels, width, height):
    """Area averaging written out with exact fractions: each destination pixel the coverage-weighted mean
    of the source pixels under it."""
    source_height, source_width = len(pixels), len(pixels[0])

    def coverage(i, s, source, dest):
        low, high = Fraction(i * source, dest), Fraction((i + 1) * source, dest)
        return max(Fraction(0), min(high, s + 1) - max(low, Fraction(s)))

    out = []
    for y in range(height):
        row = []
        for x in range(width):
            total = [Fraction(0)] * 3
            for sy in range(source_height):
                wy = coverage(y, sy, source_height, height)
                if not wy:
                    continue
                for sx in range(source_width):
                    wx = coverage(x, sx, source_width, width)
                    for c in range(3):
                        total[c] += wy * wx * pixels[sy][sx][c]
            area = Fraction(source_width, width) * Fraction(source_height, height)
            row.append([float(t / area) for t in total])
        out.append(row)
    return np.array(out)


class AreaAverage(unittest.TestCase):
    def test_matches_exact_fractions_for_awkward_ratios(self):
        rng = np.random.default_rng(5)
        # (source w, h) -> (dest w, h): whole ratios, ratios just above 1, primes, one axis kept
        for (sw, sh), (dw, dh) in [((6, 4), (3, 2)), ((7, 5), (3, 2)), ((13, 11), (4, 7)), ((5, 9), (5, 2)),
                                   ((11, 3), (10, 1))]:
            with self.subTest(source=(sw, sh), dest=(dw, dh)):
                pixels = rng.integers(0, 256, size=(sh, sw, 3), dtype=np.uint8)
                got = shrink_quality.area_average(pixels, (dw, dh))
                want = exact_area_average(pixels.tolist(), dw, dh)
                np.testing.assert_allclose(got, want, atol=1e-9)

    def test_cut_pixel_counts_with_its_share(self):
        # 3 pixels to 2: the middle one is split half and half.
        pixels = np.array([[[30, 0, 255], [60, 90, 0], [120, 0, 255]]], dtype=np.uint8)
        got = shrink_quality.area_average(pixels, (2, 1))
        np.testing.assert_allclose(got[0, 0], [(30 + 30) / 1.5, 45 / 1.5, 255 / 1.5])
        np.testing.assert_allclose(got[0, 1], [(30 + 120) / 1.5, 45 / 1.5, 255 / 1.5])

    def test_bands_of_rows_join_without_seams(self):
        # Taller than one band of the running sums: every band boundary lies inside a destination row.
        rng = np.random.default_rng(9)
        pixels = rng.integers(0, 256, size=(700, 9, 3), dtype=np.uint8)
        got = shrink_quality.area_average(pixels, (4, 3))
        want = pixels.astype(np.float64)
        want = np.stack([shrink_quality.area_along(want[:, x], 3) for x in range(9)], axis=1)
        want = shrink_quality.area_along(want.transpose(1, 0, 2), 4).transpose(1, 0, 2)
        np.testing.assert_allclose(got, want, atol=1e-9)

    def test_enlarging_is_refused(self):
        with self.assertRaises(shrink_quality.Unfit):
            shrink_quality.area_average(np.zeros((4, 4, 3), np.uint8), (5, 4))


class Compare(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)

    def write(self, name, pixels, mode="RGB"):
        path = os.path.join(self.folder.name, name)
        image = Image.fromarray(pixels, "RGB")
        if mode == "P":
            image = image.quantize(4)
        image.save(path)
        return path

    def run_compare(self, reference, candidate, *extra):
        return subprocess.run([sys.executable, os.path.join(HERE, "shrink_quality.py"), "compare", reference,
                               candidate] + list(extra), capture_output=True, text=True)

    def test_differences_per_channel_and_exit_status(self):
        base = np.full((10, 10, 3), 100, dtype=np.uint8)
        shifted = base.copy()
        shifted[:, :, 0] += 2           # red two levels everywhere
        shifted[:5, :, 2] -= 3          # blue three levels on half the picture: 1.5 on average
        blue_only = base.copy()
        blue_only[:5, :, 2] -= 3
        reference = self.write("reference.png", base)
        for name, pixels, limit, status in [("same.bmp", base, "1.5", 0), ("past.png", shifted, "1.5", 1),
                                            ("inside.png", shifted, "2", 0), ("at-limit.png", blue_only, "1.5", 0),
                                            ("just-past.png", blue_only, "1.49", 1)]:
            with self.subTest(name=name, limit=limit):
                run = self.run_compare(reference, self.write(name, pixels), "--limit", limit)
                self.assertEqual(run.returncode, status, run.stdout + run.stderr)
        self.assertEqual(shrink_quality.mean_differences(base, shifted), (2.0, 0.0, 1.5))

    def test_pictures_that_cannot_be_compared(self):
        base = np.zeros((8, 8, 3), dtype=np.uint8)
        reference = self.write("reference.png", base)
        cases = [("smaller.png", self.write("smaller.png", np.zeros((8, 7, 3), np.uint8)), "sizes differ"),
                 ("paletted.bmp", self.write("paletted.bmp", base, mode="P"), "not true colour"),
                 ("missing.png", os.path.join(self.folder.name, "missing.png"), "missing.png")]
        for name, candidate, reason in cases:
            with self.subTest(name=name):
                run = self.run_compare(reference, candidate)
                self.assertEqual(run.returncode, 2)
                self.assertIn(reason, run.stderr)


class CompareToolsChecks(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)
        self.palette = compare_tools.program_palette()

    def bmp(self, name, pixels):
        path = os.path.join(self.folder.name, name)
        Image.fromarray(np.array(pixels, dtype=np.uint8), "RGB").save(path, "BMP")
        return path

    def test_scaled_decode_is_the_one_pillow_picks(self):
        for size, least, want in [((6000, 4000), (600, 600), 4), ((4000, 3000), (600, 600), 4),
                                  ((1000, 800), (600, 600), 1), ((9600, 4800), (600, 600), 8),
                                  ((1199, 5000), (600, 600), 1), ((1200, 5000), (600, 600), 2)]:
            with self.subTest(size=size):
                self.assertEqual(compare_tools.jpeg_scale_denominator(size, least), want)
                if want > 1:  # the same answer as Pillow's draft on a JPEG of that size
                    path = os.path.join(self.folder.name, "draft.jpg")
                    Image.new("RGB", size).save(path, quality=50)
                    with Image.open(path) as picture:
                        picture.draft("RGB", least)
                        self.assertEqual(picture.size, (-(-size[0] // want), -(-size[1] // want)))

    def test_off_palette_share(self):
        inside = self.palette[7]
        outside = next((r, g, b) for r in range(256) for g in (1, 3) for b in (2,) if (r, g, b) not in self.palette)
        path = self.bmp("mixed.bmp", [[inside, outside, inside, inside]] * 2)
        self.assertEqual(compare_tools.off_palette_share(path, (4, 2), self.palette), 0.25)
        self.assertEqual(compare_tools.off_palette_share(path, (2, 4), self.palette), "size 4x2")
        junk = os.path.join(self.folder.name, "junk.bmp")
        with open(junk, "wb") as f:
            f.write(b"BM" + b"\0" * 10)
        self.assertEqual(compare_tools.off_palette_share(junk, (4, 2), self.palette),
                         "not an uncompressed 8/24-bit BMP")

    def test_cut_check_counts_pixels_not_nearest(self):
        source = [[(250, 250, 250), (3, 3, 3)]]
        nearest = [min(self.palette, key=lambda p: sum((a - b) ** 2 for a, b in zip(p, s))) for s in source[0]]
        far = max(self.palette, key=lambda p: sum((a - b) ** 2 for a, b in zip(p, source[0][1])))
        self.assertEqual(compare_tools.cut_check(source, self.bmp("good.bmp", [nearest]), (2, 1), self.palette), 0.0)
        self.assertEqual(compare_tools.cut_check(source, self.bmp("bad.bmp", [[nearest[0], far]]), (2, 1),
                                                 self.palette), 0.5)
        self.assertEqual(compare_tools.cut_check(None, self.bmp("good2.bmp", [nearest]), (2, 1), self.palette),
                         "no source decode (Pillow missing)")


if __name__ == "__main__":
    unittest.main()
