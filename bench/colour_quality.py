"""The body of bench/colour-quality: how close each way of bringing a picture to the game's 256-colour
palette stays to the picture, for the converter's --colours methods and for the peers given the same
palette.

  colour-quality pictures DIR [--kinds monster,portrait] [--photo-maker PATH]
      makes the pictures the survey runs on into DIR (kept; only missing ones are made), each a 24-bit PNG
      of exactly a kind's size: photos from Debian packages (lomiri-wallpapers-20.04, python3-skimage's
      data; bench/install-peers installs them) cut to the kind's proportions about their centre and
      area-averaged (Pillow's box filter) to the size, and made ones: a hue sweep, skin-tone ramps, a sky
      gradient and the benchmarks' photo-like picture (make_bench_photo) cut from its centre
  colour-quality survey DIR [--kinds ...] [--only NAME,...] [--methods NAME,...] [--detail]
                            [--sheet FILE] [--converter PATH]
      makes the missing pictures, brings each to the palette by every method whose tool is there, and
      prints a markdown table per group of pictures: each method's means of the measures and on how many
      pictures it beats the converter's nearest; --detail adds a table per picture, --sheet a contact
      sheet (PNG: a row a picture, the source and the methods side by side at 2x)
  colour-quality measure SOURCE CANDIDATE
      the measures of one candidate (any picture file of the same size) against its 24-bit source
  colour-quality selftest
      the checks of the measures (bench/test_colour_quality.py)

The measures, each of a candidate against its source:
  dE00         mean CIEDE2000 per pixel (sRGB -> linear -> XYZ D65 -> CIELAB), lower is closer
  dE00 blurred the same after a Gaussian blur of sigma 1 pixel of both pictures in linear light (each
               channel decoded from sRGB, blurred, encoded back), as the eye merges fine grain at 1:1;
               dithering is judged by this one
  SSIM         Wang et al. 2004 (Gaussian window of sigma 1.5 cut at 11 x 11, K1 0.01, K2 0.03, over the
               window positions wholly inside the picture) on luma: the luminance Y of linear light
               (0.2126 R + 0.7152 G + 0.0722 B) encoded with the sRGB curve, 0 to 1; higher is closer

Needs Pillow and numpy; the peers are ImageMagick's convert, netpbm's pnmremap and Pillow's quantize.
"""
import argparse
import concurrent.futures
import os
import shutil
import struct
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image, ImageDraw, ImageFont

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
from shrink_quality import find_imagemagick  # noqa: E402

KINDS = {"monster": (300, 300), "portrait": (124, 125), "equipment": (64, 64)}
DEFAULT_KINDS = ("monster", "portrait")
PALETTE_BMP = os.path.join(ROOT, "res", "bitmap_131_portrait.bmp")
CONVERTER = os.path.join(ROOT, "build", "bin", "varnhold-bmp-convert")
PHOTO_MAKER = os.path.join(ROOT, "build", "bin", "make_bench_photo")


class Unfit(Exception):
    """Something the survey cannot use, with the reason."""


# ---- the measures ----------------------------------------------------------------------------------

# IEC 61966-2-1: linear sRGB to XYZ; its rows sum to the D65 white the CIELAB step divides by.
SRGB_TO_XYZ = np.array([[0.4124564, 0.3575761, 0.1804375],
                        [0.2126729, 0.7151522, 0.0721750],
                        [0.0193339, 0.1191920, 0.9503041]])
D65_WHITE = SRGB_TO_XYZ.sum(axis=1)
LUMA = SRGB_TO_XYZ[1] / SRGB_TO_XYZ[1].sum()


def decode_srgb(encoded):
    """sRGB values 0..1 to linear light."""
    encoded = np.asarray(encoded, dtype=np.float64)
    return np.where(encoded <= 0.04045, encoded / 12.92, ((encoded + 0.055) / 1.055) ** 2.4)


def encode_srgb(linear):
    """Linear light 0..1 to sRGB values 0..1 (negative values, which a blur cannot make, are held at 0)."""
    linear = np.clip(np.asarray(linear, dtype=np.float64), 0.0, None)
    return np.where(linear <= 0.0031308, linear * 12.92, 1.055 * linear ** (1 / 2.4) - 0.055)


def linear_to_lab(linear):
    """(..., 3) linear sRGB to CIELAB (D65)."""
    xyz = linear @ SRGB_TO_XYZ.T / D65_WHITE
    epsilon, kappa = 216 / 24389, 24389 / 27
    f = np.where(xyz > epsilon, np.cbrt(xyz), (kappa * xyz + 16) / 116)
    return np.stack([116 * f[..., 1] - 16, 500 * (f[..., 0] - f[..., 1]), 200 * (f[..., 1] - f[..., 2])], axis=-1)


def pixels_to_linear(pixels):
    return decode_srgb(np.asarray(pixels, dtype=np.float64) / 255.0)


def ciede2000(lab1, lab2):
    """CIEDE2000 of each pair of (..., 3) CIELAB arrays (kL = kC = kH = 1), after Sharma, Wu and Dalal
    2005, including their rules for the mean hue and the hue difference where a chroma is 0."""
    L1, a1, b1 = np.moveaxis(np.asarray(lab1, dtype=np.float64), -1, 0)
    L2, a2, b2 = np.moveaxis(np.asarray(lab2, dtype=np.float64), -1, 0)
    mean_chroma = (np.hypot(a1, b1) + np.hypot(a2, b2)) / 2
    g = 0.5 * (1 - np.sqrt(mean_chroma ** 7 / (mean_chroma ** 7 + 25.0 ** 7)))
    a1p, a2p = (1 + g) * a1, (1 + g) * a2
    c1p, c2p = np.hypot(a1p, b1), np.hypot(a2p, b2)
    h1p = np.degrees(np.arctan2(b1, a1p)) % 360
    h2p = np.degrees(np.arctan2(b2, a2p)) % 360
    chroma_product = c1p * c2p
    dh = h2p - h1p
    dh = np.where(dh > 180, dh - 360, np.where(dh < -180, dh + 360, dh))
    dh = np.where(chroma_product == 0, 0.0, dh)
    dL, dC = L2 - L1, c2p - c1p
    dH = 2 * np.sqrt(chroma_product) * np.sin(np.radians(dh) / 2)
    mean_L, mean_cp = (L1 + L2) / 2, (c1p + c2p) / 2
    hue_sum = h1p + h2p
    mean_h = np.where(np.abs(h1p - h2p) <= 180, hue_sum / 2,
                      np.where(hue_sum < 360, (hue_sum + 360) / 2, (hue_sum - 360) / 2))
    mean_h = np.where(chroma_product == 0, hue_sum, mean_h)
    t = (1 - 0.17 * np.cos(np.radians(mean_h - 30)) + 0.24 * np.cos(np.radians(2 * mean_h))
         + 0.32 * np.cos(np.radians(3 * mean_h + 6)) - 0.20 * np.cos(np.radians(4 * mean_h - 63)))
    rotation_angle = 30 * np.exp(-(((mean_h - 275) / 25) ** 2))
    rc = 2 * np.sqrt(mean_cp ** 7 / (mean_cp ** 7 + 25.0 ** 7))
    sl = 1 + 0.015 * (mean_L - 50) ** 2 / np.sqrt(20 + (mean_L - 50) ** 2)
    sc = 1 + 0.045 * mean_cp
    sh = 1 + 0.015 * mean_cp * t
    rt = -np.sin(np.radians(2 * rotation_angle)) * rc
    return np.sqrt((dL / sl) ** 2 + (dC / sc) ** 2 + (dH / sh) ** 2 + rt * (dC / sc) * (dH / sh))


def gaussian_kernel(sigma, radius):
    taps = np.exp(-0.5 * (np.arange(-radius, radius + 1) / sigma) ** 2)
    return taps / taps.sum()


def convolve_axis(values, kernel, axis, mode):
    """values convolved along axis with a symmetric kernel: mode "reflect" keeps the size (the edge
    mirrored, the edge pixel repeated), "valid" keeps only positions the kernel lies wholly inside."""
    radius = len(kernel) // 2
    values = np.moveaxis(values, axis, 0)
    if mode == "reflect":
        pad = [(radius, radius)] + [(0, 0)] * (values.ndim - 1)
        values = np.pad(values, pad, mode="symmetric")
    length = values.shape[0] - 2 * radius
    if length < 1:
        raise Unfit("the picture is smaller than the %d-pixel window" % len(kernel))
    out = np.zeros((length,) + values.shape[1:])
    for offset, weight in enumerate(kernel):
        out += weight * values[offset:offset + length]
    return np.moveaxis(out, 0, axis)


def blur_linear(linear, sigma=1.0):
    """(h, w, 3) linear light blurred by a Gaussian of sigma pixels (cut at 4 sigma), edges mirrored."""
    kernel = gaussian_kernel(sigma, int(np.ceil(4 * sigma)))
    return convolve_axis(convolve_axis(linear, kernel, 0, "reflect"), kernel, 1, "reflect")


def luma(linear):
    """The luminance of (h, w, 3) linear light, encoded with the sRGB curve: 0 to 1."""
    return encode_srgb(linear @ LUMA)


SSIM_KERNEL = gaussian_kernel(1.5, 5)


def ssim(x, y, data_range=1.0, k1=0.01, k2=0.03):
    """Mean SSIM of two (h, w) arrays: Gaussian-weighted local means, variances and covariance over the
    11 x 11 windows that lie inside both pictures."""
    if x.shape != y.shape:
        raise Unfit("the sizes differ")
    c1, c2 = (k1 * data_range) ** 2, (k2 * data_range) ** 2

    def local_mean(values):
        return convolve_axis(convolve_axis(values, SSIM_KERNEL, 0, "valid"), SSIM_KERNEL, 1, "valid")

    mean_x, mean_y = local_mean(x), local_mean(y)
    var_x = local_mean(x * x) - mean_x ** 2
    var_y = local_mean(y * y) - mean_y ** 2
    covariance = local_mean(x * y) - mean_x * mean_y
    index = ((2 * mean_x * mean_y + c1) * (2 * covariance + c2)
             / ((mean_x ** 2 + mean_y ** 2 + c1) * (var_x + var_y + c2)))
    return float(index.mean())


MEASURES = ("dE00", "dE00 blurred", "SSIM")
HIGHER_IS_CLOSER = {"dE00": False, "dE00 blurred": False, "SSIM": True}


def measure(source, candidate):
    """The three measures of candidate against source, both (h, w, 3) uint8 sRGB of the same size."""
    if source.shape != candidate.shape:
        raise Unfit("the sizes differ: %dx%d and %dx%d" % (source.shape[1], source.shape[0],
                                                             candidate.shape[1], candidate.shape[0]))
    source_linear, candidate_linear = pixels_to_linear(source), pixels_to_linear(candidate)
    direct = ciede2000(linear_to_lab(source_linear), linear_to_lab(candidate_linear))
    # The blurred pictures go back through the sRGB curve, as any picture would, before CIELAB.
    blurred = ciede2000(linear_to_lab(decode_srgb(encode_srgb(blur_linear(source_linear)))),
                        linear_to_lab(decode_srgb(encode_srgb(blur_linear(candidate_linear)))))
    return {"dE00": float(direct.mean()), "dE00 blurred": float(blurred.mean()),
            "SSIM": ssim(luma(source_linear), luma(candidate_linear))}


def beats(measure_name, value, reference):
    return value > reference if HIGHER_IS_CLOSER[measure_name] else value < reference


# ---- the palette -----------------------------------------------------------------------------------

def read_game_palette(path=PALETTE_BMP):
    """The 256 colours (r, g, b) of an 8-bit BMP's colour table (stored blue, green, red, 0 after a
    40-byte info header), with the file's shape checked before the table is read."""
    with open(path, "rb") as handle:
        data = handle.read()
    if len(data) < 54 + 1024 or data[:2] != b"BM":
        raise Unfit("%s: not a BMP file with a 256-colour table (%d bytes)" % (path, len(data)))
    header_size, = struct.unpack_from("<I", data, 14)
    bits, = struct.unpack_from("<H", data, 28)
    colours_used, = struct.unpack_from("<I", data, 46)
    if header_size != 40 or bits != 8 or colours_used not in (0, 256):
        raise Unfit("%s: header of %d bytes, %d bits a pixel, %d colours: not the 256-colour table expected"
                    % (path, header_size, bits, colours_used))
    table = np.frombuffer(data, dtype=np.uint8, count=1024, offset=54).reshape(256, 4)
    return np.ascontiguousarray(table[:, 2::-1])


def write_palette_files(palette, folder):
    """The palette as the peers take it: a 16 x 16 PNG (ImageMagick's -remap), a 256 x 1 PPM (netpbm's
    -mapfile) and a paletted Pillow image (quantize)."""
    png, ppm = os.path.join(folder, "palette.png"), os.path.join(folder, "palette.ppm")
    Image.fromarray(palette.reshape(16, 16, 3), "RGB").save(png, "PNG")
    Image.fromarray(palette.reshape(1, 256, 3), "RGB").save(ppm, "PPM")
    paletted = Image.new("P", (16, 16))
    paletted.putpalette(palette.tobytes())
    paletted.load()  # loaded once here, as the threads share it
    return png, ppm, paletted


def palette_codes(pixels):
    pixels = np.asarray(pixels, dtype=np.uint32)
    return (pixels[..., 0] << 16) | (pixels[..., 1] << 8) | pixels[..., 2]


# ---- the pictures ----------------------------------------------------------------------------------

SKIMAGE_DATA = "/usr/lib/python3/dist-packages/skimage/data"
BACKGROUNDS = "/usr/share/backgrounds"

# name, group, what it is, the file (None: made by the script), the Debian package that ships it
SOURCES = [
    ("astronaut", "photo", "face: a portrait in an orange suit", os.path.join(SKIMAGE_DATA, "astronaut.png"),
     "python3-skimage"),
    ("chelsea", "photo", "animal: a cat's face, fur", os.path.join(SKIMAGE_DATA, "chelsea.png"), "python3-skimage"),
    ("kleiber", "photo", "animal: a nuthatch on a trunk, pale blurred sky",
     os.path.join(BACKGROUNDS, "Kleiber_by_Lukas_Baubkus.jpg"), "lomiri-wallpapers-20.04"),
    ("infinite-sea", "photo", "sky: the Milky Way over the sea at night",
     os.path.join(BACKGROUNDS, "Infinite-Sea_by_Aury88.jpg"), "lomiri-wallpapers-20.04"),
    ("rocket", "photo", "sky: a rocket on its pad at dusk", os.path.join(SKIMAGE_DATA, "rocket.jpg"),
     "python3-skimage"),
    ("coffee", "photo", "a cup of coffee on wood", os.path.join(SKIMAGE_DATA, "coffee.png"), "python3-skimage"),
    ("motorcycle", "photo", "a red motorcycle in a garage", os.path.join(SKIMAGE_DATA, "motorcycle_left.png"),
     "python3-skimage"),
    ("hue-sweep", "made", "every hue across, from pastel through full to dark down", None, None),
    ("skin-ramp", "made", "skin tones from pale to deep across, lit to shaded down", None, None),
    ("sky-gradient", "made", "deep blue to a pale, warm horizon", None, None),
    ("bench-photo", "made", "the benchmarks' photo-like picture (make_bench_photo), cut from its centre", None,
     None),
]
BENCH_PHOTO_SIZE = (1000, 800)


def picture_name(source, kind):
    return "%s-%s.png" % (source, kind)


def centre_box(size, kind_size):
    """The largest box of the kind's proportions about the centre of a picture of size, in pixels."""
    width, height = size
    kind_width, kind_height = kind_size
    if width * kind_height > height * kind_width:  # wider than the kind: as high as the picture
        box_width = height * kind_width / kind_height
        return ((width - box_width) / 2, 0.0, (width + box_width) / 2, float(height))
    box_height = width * kind_height / kind_width
    return (0.0, (height - box_height) / 2, float(width), (height + box_height) / 2)


def photo_at(path, kind_size):
    with Image.open(path) as picture:
        picture = picture.convert("RGB")
        return picture.resize(kind_size, Image.Resampling.BOX, box=centre_box(picture.size, kind_size))


def mix(start, end, amount):
    amount = np.asarray(amount, dtype=np.float64)[..., None]
    return np.asarray(start, dtype=np.float64) * (1 - amount) + np.asarray(end, dtype=np.float64) * amount


def hue_sweep(width, height):
    """Hue across (0 to 360 degrees at full saturation); down: from white-washed to full at a third,
    to near black at the bottom."""
    hue = (np.arange(width) + 0.5) / width * 6.0
    sector = np.stack([np.clip(np.abs(((hue + shift) % 6) - 3) - 1, 0, 1) for shift in (0, 4, 2)], axis=-1)
    v = (np.arange(height) + 0.5) / height
    rows = []
    for fraction in v:
        if fraction < 1 / 3:
            rows.append(mix(np.ones(3), sector, fraction * 3))
        else:
            rows.append(sector * (1 - 0.9 * (fraction - 1 / 3) * 1.5))
    return np.stack(rows) * 255


SKIN_TONES = [(255, 228, 206), (240, 200, 170), (222, 171, 127), (189, 131, 91), (141, 90, 61), (94, 60, 42),
              (60, 38, 28)]


def skin_ramp(width, height):
    """Skin tones from pale to deep across (interpolated in linear light), lit at the top to shaded."""
    anchors = pixels_to_linear(np.array(SKIN_TONES, dtype=np.float64))
    position = (np.arange(width) + 0.5) / width * (len(anchors) - 1)
    low = np.minimum(position.astype(int), len(anchors) - 2)
    across = mix(anchors[low], anchors[low + 1], position - low)
    light = 1.15 - 0.75 * (np.arange(height) + 0.5) / height
    return encode_srgb(np.clip(across[None, :, :] * light[:, None, None], 0, 1)) * 255


def sky_gradient(width, height):
    """A clear sky: deep blue at the top, pale near the horizon, warmer towards the low sun on the right."""
    down = ((np.arange(height) + 0.5) / height)[:, None]
    across = ((np.arange(width) + 0.5) / width)[None, :]
    zenith, middle, horizon = (24, 56, 128), (86, 140, 210), (214, 228, 238)
    upper = mix(zenith, middle, np.clip(down / 0.6, 0, 1) ** 0.8)
    sky = mix(upper, horizon, np.clip((down - 0.6) / 0.4, 0, 1) ** 1.5)
    glow = np.exp(-((across - 0.85) ** 2 + (down - 1.0) ** 2) / 0.08)
    return mix(sky, (250, 196, 140), 0.7 * glow)


MADE = {"hue-sweep": hue_sweep, "skin-ramp": skin_ramp, "sky-gradient": sky_gradient}


def bench_photo_at(maker, scratch, kind_size):
    whole = os.path.join(scratch, "bench-photo-%dx%d.bmp" % BENCH_PHOTO_SIZE)
    if not os.path.exists(whole):
        if not os.access(maker, os.X_OK):
            raise Unfit("%s is not there: build the project first (or give --photo-maker)" % maker)
        subprocess.run([maker, str(BENCH_PHOTO_SIZE[0]), str(BENCH_PHOTO_SIZE[1]), whole], check=True)
    with Image.open(whole) as picture:
        left = (picture.width - kind_size[0]) // 2
        top = (picture.height - kind_size[1]) // 2
        return picture.convert("RGB").crop((left, top, left + kind_size[0], top + kind_size[1]))


def make_pictures(folder, kinds, maker, chosen=None):
    """The survey's pictures in folder, only the missing ones made; says once for each photo whose
    package is not installed. Returns [(source entry, kind, path)] of those that are there."""
    os.makedirs(folder, exist_ok=True)
    there = []
    with tempfile.TemporaryDirectory(prefix="colour-quality-") as scratch:
        for entry in SOURCES:
            name, group, _, path, package = entry
            if chosen and name not in chosen:
                continue
            if path is not None and not os.path.exists(path):
                if not all(os.path.exists(os.path.join(folder, picture_name(name, k))) for k in kinds):
                    print("colour-quality: %s is not there (Debian's %s; bench/install-peers installs it): "
                          "left out" % (path, package), file=sys.stderr)
            for kind in kinds:
                target = os.path.join(folder, picture_name(name, kind))
                if os.path.exists(target):
                    there.append((entry, kind, target))
                    continue
                size = KINDS[kind]
                if path is not None:
                    if not os.path.exists(path):
                        continue
                    picture = photo_at(path, size)
                elif name == "bench-photo":
                    try:
                        picture = bench_photo_at(maker, scratch, size)
                    except Unfit as why:
                        print("colour-quality: %s: left out" % why, file=sys.stderr)
                        continue
                else:
                    picture = Image.fromarray(np.clip(np.rint(MADE[name](*size)), 0, 255).astype(np.uint8), "RGB")
                partial = target + ".part.png"
                picture.save(partial, "PNG")
                os.replace(partial, target)
                print("made %s" % target, file=sys.stderr)
                there.append((entry, kind, target))
    return there


# ---- the methods -----------------------------------------------------------------------------------

class Method:
    """One way to the palette: run(source path, kind, scratch folder) gives (h, w, 3) uint8 pixels."""

    def __init__(self, key, label, run, floyd_steinberg=False, ours=False):
        self.key, self.label, self.run = key, label, run
        self.floyd_steinberg, self.ours = floyd_steinberg, ours


def load_rgb(path):
    try:
        with Image.open(path) as picture:
            return np.asarray(picture.convert("RGB"))
    except OSError as error:
        raise Unfit("%s: %s" % (path, error)) from None


def converter_method(converter, key, label, colours_flag):
    """The converter with --colours key (or, for nearest on a converter that has no --colours yet, its
    default). Its output must be an 8-bit BMP of the kind's size."""
    def run(source, kind, scratch):
        out = os.path.join(scratch, "ours-%s.bmp" % key)
        if os.path.lexists(out):
            os.remove(out)
        command = [converter, "--kind", kind] + (["--colours", key] if colours_flag else []) + ["-o", out, source]
        result = subprocess.run(command, capture_output=True, text=True)
        if result.returncode != 0:
            raise Unfit("the converter failed (%d): %s" % (result.returncode, result.stderr.strip()[-200:]))
        with Image.open(out) as picture:
            if picture.mode != "P" or picture.size != KINDS[kind]:
                raise Unfit("the converter wrote a %s picture of %dx%d, not 8 bits at %dx%d"
                            % (picture.mode, *picture.size, *KINDS[kind]))
            return np.asarray(picture.convert("RGB"))
    return Method(key, label, run, floyd_steinberg=(key == "dithered"), ours=True)


def probe_converter(converter, colours, scratch):
    """Whether the converter takes --colours colours: None when it does, else the reason."""
    source = os.path.join(scratch, "probe.png")
    Image.new("RGB", KINDS["equipment"], (200, 120, 40)).save(source)
    out = os.path.join(scratch, "probe.bmp")
    if os.path.lexists(out):
        os.remove(out)
    result = subprocess.run([converter, "--kind", "equipment", "--colours", colours, "-o", out, source],
                            capture_output=True, text=True)
    if result.returncode == 0:
        return None
    first_line = (result.stderr.strip().splitlines() or ["no message"])[0]
    return "the converter refuses --colours %s (exit %d: %s)" % (colours, result.returncode, first_line)


def pillow_method(paletted, dither, key, label):
    def run(source, kind, scratch):
        with Image.open(source) as picture:
            return np.asarray(picture.convert("RGB").quantize(palette=paletted, dither=dither).convert("RGB"))
    return Method(key, label, run, floyd_steinberg=(dither == Image.Dither.FLOYDSTEINBERG))


def imagemagick_method(magick, palette_png, dither, key, label):
    def run(source, kind, scratch):
        out = os.path.join(scratch, "%s.png" % key)
        subprocess.run([magick, source, "-dither", dither, "-remap", palette_png, "PNG24:" + out],
                       check=True, capture_output=True)
        return load_rgb(out)
    return Method(key, label, run, floyd_steinberg=(dither == "FloydSteinberg"))


def netpbm_method(pnmremap, palette_ppm, floyd_steinberg, key, label):
    def run(source, kind, scratch):
        source_ppm, out = os.path.join(scratch, "source.ppm"), os.path.join(scratch, "%s.ppm" % key)
        with Image.open(source) as picture:
            picture.convert("RGB").save(source_ppm, "PPM")
        with open(source_ppm, "rb") as stdin, open(out, "wb") as stdout:
            subprocess.run([pnmremap, "-mapfile=" + palette_ppm] + (["-fs", "-randomseed=1"] if floyd_steinberg else ["-nofs"]),
                           stdin=stdin, stdout=stdout, stderr=subprocess.PIPE, check=True)
        return load_rgb(out)
    return Method(key, label, run, floyd_steinberg=floyd_steinberg)


OUR_METHODS = [("nearest", "ours: nearest"), ("perceptual", "ours: perceptual"), ("dithered", "ours: dithered")]


def available_methods(converter, palette, scratch, wanted=None):
    """The methods whose tools are there, and a line for each left out."""
    png, ppm, paletted = write_palette_files(palette, scratch)
    methods, left_out = [], []
    if not os.access(converter, os.X_OK):
        left_out.append("ours: %s is not there (build the project, or give --converter)" % converter)
    else:
        refusals = {key: probe_converter(converter, key, scratch) for key, _ in OUR_METHODS}
        for key, label in OUR_METHODS:
            if refusals[key] is None:
                methods.append(converter_method(converter, key, label, True))
            elif key == "nearest":
                # A converter from before --colours matches by the smallest RGB distance already.
                methods.append(converter_method(converter, key, label + " (the default: no --colours yet)", False))
            else:
                left_out.append("%s: %s" % (label, refusals[key]))
    methods.append(pillow_method(paletted, Image.Dither.NONE, "pillow", "Pillow quantize, no dither"))
    methods.append(pillow_method(paletted, Image.Dither.FLOYDSTEINBERG, "pillow-fs", "Pillow quantize, Floyd-Steinberg"))
    magick = find_imagemagick()
    if magick is None:
        left_out.append("ImageMagick: convert is not there (bench/install-peers)")
    else:
        methods.append(imagemagick_method(magick, png, "None", "imagemagick", "ImageMagick -remap, no dither"))
        methods.append(imagemagick_method(magick, png, "FloydSteinberg", "imagemagick-fs",
                                          "ImageMagick -remap, Floyd-Steinberg"))
    pnmremap = shutil.which("pnmremap")
    if pnmremap is None:
        left_out.append("netpbm: pnmremap is not there (bench/install-peers)")
    else:
        methods.append(netpbm_method(pnmremap, ppm, False, "netpbm", "netpbm pnmremap"))
        methods.append(netpbm_method(pnmremap, ppm, True, "netpbm-fs", "netpbm pnmremap -fs"))
    if wanted:
        methods = [method for method in methods if method.key in wanted]
    return methods, left_out


# ---- the survey ------------------------------------------------------------------------------------

GROUPS = [("every picture", None), ("photos (from Debian packages)", "photo"), ("made pictures", "made")]


def summary_rows(results, methods, pictures):
    """For each method, the mean of each measure over pictures and how many of them it beats nearest on."""
    rows = []
    for method in methods:
        done = [p for p in pictures if isinstance(results.get((p, method.key)), dict)]
        if not done:
            continue
        row = {"method": method, "count": len(done)}
        for name in MEASURES:
            row[name] = float(np.mean([results[(p, method.key)][name] for p in done]))
            compared = [p for p in done if isinstance(results.get((p, "nearest")), dict)]
            row[name + " beats"] = (sum(beats(name, results[(p, method.key)][name], results[(p, "nearest")][name])
                                        for p in compared), len(compared))
        rows.append(row)
    return rows


def print_summary(title, rows):
    print("### %s\n" % title)
    print("| method | pictures | dE00 | below nearest | dE00 blurred | below nearest | SSIM | above nearest |")
    print("|---|---|---|---|---|---|---|---|")
    for row in rows:
        cells = [row["method"].label, str(row["count"])]
        for name, digits in zip(MEASURES, (3, 3, 4)):
            won, of = row[name + " beats"]
            cells += ["%.*f" % (digits, row[name]), "-" if row["method"].key == "nearest" or not of else "%d/%d" % (won, of)]
        print("| " + " | ".join(cells) + " |")
    print()


def claim_lines(rows):
    """What the photos say of the two claims: dithered below every peer's Floyd-Steinberg after the blur,
    perceptual below nearest directly."""
    by_key = {row["method"].key: row for row in rows}
    lines = []
    if "dithered" in by_key:
        ours = by_key["dithered"]["dE00 blurred"]
        peers = [(row["method"].label, row["dE00 blurred"]) for row in rows
                 if row["method"].floyd_steinberg and not row["method"].ours]
        verdict = "below every one" if peers and all(ours < value for _, value in peers) else "NOT below every one"
        lines.append("dithered, dE00 blurred %.3f against the peers' Floyd-Steinberg (%s): %s" % (
            ours, ", ".join("%s %.3f" % peer for peer in peers) or "none ran", verdict))
    else:
        lines.append("dithered: not available, so its claim is not measured")
    if "perceptual" in by_key and "nearest" in by_key:
        ours, nearest = by_key["perceptual"]["dE00"], by_key["nearest"]["dE00"]
        lines.append("perceptual, dE00 %.3f against nearest %.3f: %s" % (
            ours, nearest, "below" if ours < nearest else "NOT below"))
    else:
        lines.append("perceptual: not available, so its claim is not measured")
    return lines


def enlarge(pixels, scale):
    return Image.fromarray(pixels, "RGB").resize((pixels.shape[1] * scale, pixels.shape[0] * scale),
                                                  Image.Resampling.NEAREST)


SHEET_COLUMNS = ("nearest", "perceptual", "dithered", "pillow-fs", "imagemagick-fs", "netpbm-fs")


def write_sheet(path, pictures, sources, results, methods, scale=2):
    """One row a picture: the source, then the converter's methods and the peers' Floyd-Steinberg, each
    enlarged scale times by repeating pixels, under a line naming the picture and a header of columns."""
    labels = {method.key: method.label for method in methods}
    columns = [("source", "source (24-bit)")] + [(key, labels.get(key, key + ": not available"))
                                                 for key in SHEET_COLUMNS]
    font = ImageFont.load_default()
    cell = max(KINDS[kind][0] for _, kind, _ in pictures) * scale
    gap, caption = 6, 14
    heights = [KINDS[kind][1] * scale + caption + gap for _, kind, _ in pictures]
    sheet = Image.new("RGB", (len(columns) * (cell + gap) + gap, caption + gap + sum(heights)), (255, 255, 255))
    draw = ImageDraw.Draw(sheet)
    for index, (_, label) in enumerate(columns):
        draw.text((gap + index * (cell + gap), 2), label, fill=(0, 0, 0), font=font)
    top = caption + gap
    for (entry, kind, picture_path), height in zip(pictures, heights):
        draw.text((gap, top), "%s (%s), %s %dx%d: %s" % (entry[0], entry[1], kind, *KINDS[kind], entry[2]),
                  fill=(0, 0, 0), font=font)
        for index, (key, _) in enumerate(columns):
            left = gap + index * (cell + gap)
            pixels = sources[picture_path] if key == "source" else results.get((picture_path, key, "pixels"))
            if pixels is None:
                draw.text((left, top + caption + 10), "not available", fill=(160, 0, 0), font=font)
                continue
            sheet.paste(enlarge(pixels, scale), (left, top + caption))
        top += height
    sheet.save(path, "PNG")


def score_picture(picture_path, kind, methods, palette_set, scratch):
    """The source's pixels, and for each method {(key,): measures or why it failed, (key, "pixels"): its
    picture}."""
    source = load_rgb(picture_path)
    if source.shape[:2] != KINDS[kind][::-1]:
        raise Unfit("%s is %dx%d, not the %s size %dx%d: remove it to have it made again"
                    % (picture_path, source.shape[1], source.shape[0], kind, *KINDS[kind]))
    scores = {}
    for method in methods:
        try:
            pixels = method.run(picture_path, kind, scratch)
            if pixels.shape != source.shape:
                raise Unfit("%dx%d, not %dx%d" % (pixels.shape[1], pixels.shape[0], *KINDS[kind]))
            strays = int(np.count_nonzero(~np.isin(palette_codes(pixels), palette_set)))
            if strays:
                raise Unfit("%d pixels are not in the palette" % strays)
            scores[(method.key,)] = measure(source, pixels)
            scores[(method.key, "pixels")] = pixels
        except (Unfit, OSError, subprocess.CalledProcessError) as why:
            scores[(method.key,)] = str(why)
    return source, scores


def survey(args):
    kinds = args.kinds
    palette = read_game_palette(args.palette)
    pictures = make_pictures(args.folder, kinds, args.photo_maker, args.only)
    if not pictures:
        raise Unfit("no pictures in %s" % args.folder)
    palette_set = palette_codes(palette)
    results, sources = {}, {}
    with tempfile.TemporaryDirectory(prefix="colour-quality-") as scratch:
        methods, left_out = available_methods(args.converter, palette, scratch, args.methods)
        for line in left_out:
            print("left out: %s" % line)
        if left_out:
            print()
        # A picture a task, each in a scratch folder of its own: most of the time is the peers' start-up.
        with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
            tasks = [pool.submit(score_picture, picture_path, kind, methods, palette_set,
                                 tempfile.mkdtemp(dir=scratch)) for _, kind, picture_path in pictures]
            for (_, _, picture_path), task in zip(pictures, tasks):
                sources[picture_path], scores = task.result()
                results.update(((picture_path,) + key, value) for key, value in scores.items())
    failures = [(p, key, value) for (p, key, *rest), value in results.items() if not rest and isinstance(value, str)]
    for picture_path, key, why in failures:
        print("failed: %s, %s: %s" % (os.path.basename(picture_path), key, why))
    if failures:
        print()

    paths = [p for _, _, p in pictures]
    group_of = {p: entry[1] for entry, _, p in pictures}
    photo_rows = None
    for title, group in GROUPS:
        chosen = [p for p in paths if group is None or group_of[p] == group]
        if not chosen:
            continue
        rows = summary_rows(results, methods, chosen)
        print_summary("%s: %d (%s)" % (title, len(chosen), ", ".join(kinds)), rows)
        if group == "photo":
            photo_rows = rows
    if photo_rows is not None:
        print("On the photos:")
        for line in claim_lines(photo_rows):
            print("- " + line)
        print()
    print("Pictures:")
    for entry in SOURCES:
        if any(e is entry for e, _, _ in pictures):
            origin = "Debian's %s, %s" % (entry[4], entry[3]) if entry[3] else "made by the script"
            print("- %s (%s): %s; %s" % (entry[0], entry[1], entry[2], origin))
    print()

    if args.detail:
        print("### Per picture\n")
        print("| picture | kind | group | method | dE00 | dE00 blurred | SSIM |")
        print("|---|---|---|---|---|---|---|")
        for entry, kind, picture_path in pictures:
            for method in methods:
                value = results.get((picture_path, method.key))
                cells = (["%.3f" % value["dE00"], "%.3f" % value["dE00 blurred"], "%.4f" % value["SSIM"]]
                         if isinstance(value, dict) else ["-", "-", str(value)])
                print("| %s | %s | %s | %s | %s |" % (entry[0], kind, entry[1], method.label, " | ".join(cells)))
        print()
    if args.sheet:
        write_sheet(args.sheet, pictures, sources, results, methods)
        print("contact sheet: %s" % args.sheet)


# ---- the command line ------------------------------------------------------------------------------

def parse_list(choices):
    def parse(text):
        names = [name for name in text.split(",") if name]
        unknown = [name for name in names if choices is not None and name not in choices]
        if unknown or not names:
            raise argparse.ArgumentTypeError("%r: choose from %s" % (text, ", ".join(choices or [])))
        return names
    return parse


def positive(text):
    try:
        value = int(text)
    except ValueError:
        value = 0
    if value < 1:
        raise argparse.ArgumentTypeError("a whole number of at least 1, not %r" % text)
    return value


def main(argv=None):
    parser = argparse.ArgumentParser(prog="colour-quality", description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    verbs = parser.add_subparsers(dest="verb", required=True)
    method_keys = [key for key, _ in OUR_METHODS] + ["pillow", "pillow-fs", "imagemagick", "imagemagick-fs",
                                                      "netpbm", "netpbm-fs"]
    for verb in ("pictures", "survey"):
        sub = verbs.add_parser(verb)
        sub.add_argument("folder")
        sub.add_argument("--kinds", type=parse_list(list(KINDS)), default=list(DEFAULT_KINDS))
        sub.add_argument("--only", type=parse_list([entry[0] for entry in SOURCES]), default=None)
        sub.add_argument("--photo-maker", default=PHOTO_MAKER)
        if verb == "survey":
            sub.add_argument("--methods", type=parse_list(method_keys), default=None)
            sub.add_argument("--converter", default=CONVERTER)
            sub.add_argument("--palette", default=PALETTE_BMP, help="an 8-bit BMP whose colour table is the palette")
            sub.add_argument("--detail", action="store_true")
            sub.add_argument("--sheet")
            sub.add_argument("--jobs", type=positive, default=os.cpu_count() or 1, help="pictures scored at once")
    measuring = verbs.add_parser("measure")
    measuring.add_argument("source")
    measuring.add_argument("candidate")
    verbs.add_parser("selftest")
    args = parser.parse_args(argv)

    try:
        if args.verb == "pictures":
            make_pictures(args.folder, args.kinds, os.path.abspath(args.photo_maker), args.only)
            return 0
        if args.verb == "survey":
            args.photo_maker = os.path.abspath(args.photo_maker)
            survey(args)
            return 0
        if args.verb == "measure":
            values = measure(load_rgb(args.source), load_rgb(args.candidate))
            print("dE00 %.4f, dE00 blurred %.4f, SSIM %.5f" % tuple(values[name] for name in MEASURES))
            return 0
        import unittest
        suite = unittest.defaultTestLoader.discover(HERE, pattern="test_colour_quality.py", top_level_dir=HERE)
        return 0 if unittest.TextTestRunner(verbosity=1).run(suite).wasSuccessful() else 1
    except Unfit as why:
        print("colour-quality: %s" % why, file=sys.stderr)
        return 2
    except OSError as error:
        print("colour-quality: %s" % error, file=sys.stderr)
        return 2


if __name__ == "__main__":
    sys.exit(main())
