"""The body of bench/shrink-quality: how far a shrink of a JPEG (before the palette step) lies from the
whole picture decoded at full size and then area-averaged, as mean absolute differences per channel.

  shrink-quality compare REFERENCE CANDIDATE [--limit 1.5]
      the mean absolute difference per channel of two 24-bit pictures (BMP or PNG) of the same size;
      exit status 0 within the limit in every channel, 1 past it, 2 when they cannot be compared
  shrink-quality reference PHOTO OUTPUT [--size 300x300]
      PHOTO decoded whole by Pillow and area-averaged to the size (each output pixel the mean of the
      source area it covers, fractions of pixels weighted by their share), written as a 24-bit picture
  shrink-quality photos DIR [--photo-maker PATH]
      makes the photos the check runs on (kept; only missing ones are made): the benchmarks' photo at
      6000 x 4000, ImageMagick plasma at 6000 x 4000 and 4000 x 3000, a gradient with noise at
      4000 x 3000, each a JPEG of quality 90 with 4:2:0 chroma (ImageMagick convert)
  shrink-quality survey DIR [--candidate NAME=COMMAND ...] [--size 300x300] [--limit 1.5]
      for each photo of DIR, the reference and then each candidate shrink compared with it. Built in:
      Pillow's box filter on the whole decode, the nearest pixel of it (a control that a plain
      sampling is seen), and the area average of the JPEG decoded at 1/2-1/8 of
      its size (the smallest scale that keeps at least twice the output size, and 1/8); vipsthumbnail
      when installed. COMMAND is run by the shell with {in} (the photo) and {out} (a .png or .bmp it
      writes, 24-bit, of the size) replaced.

Needs Pillow and numpy (bench/install-peers installs them).
"""
import argparse
import os
import shlex
import shutil
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
LIMIT = 1.5
MONSTER = (300, 300)

# name, size, ImageMagick's source of the picture (None: the benchmarks' photo)
PHOTOS = [
    ("bench-6000x4000.jpg", (6000, 4000), None),
    ("plasma-6000x4000.jpg", (6000, 4000), ["-seed", "11", "plasma:fractal"]),
    ("plasma-4000x3000.jpg", (4000, 3000), ["-seed", "12", "plasma:fractal"]),
    ("gradient-noise-4000x3000.jpg", (4000, 3000),
     ["-seed", "13", "gradient:#1a2a80-#f0c040", "-attenuate", "0.5", "+noise", "Gaussian"]),
]
JPEG_OPTIONS = ["-quality", "90", "-sampling-factor", "2x2"]


class Unfit(Exception):
    """Two pictures that cannot be compared, with the reason."""


# ---- the measure -----------------------------------------------------------------------------------

def area_along(values, dest):
    """values (source, ...) area-averaged along its first axis to dest: destination pixel i is the mean
    over [i * source / dest, (i + 1) * source / dest) in source pixels, a source pixel cut by a boundary
    counting with the share it lies inside. From running sums, so exact and linear in the size."""
    source = values.shape[0]
    sums = np.concatenate([np.zeros((1,) + values.shape[1:]), np.cumsum(values, axis=0, dtype=np.float64)])
    scaled = np.arange(dest + 1, dtype=np.int64) * source  # the boundaries, in 1/dest source pixels
    whole = scaled // dest
    fraction = (scaled - whole * dest) / dest
    inside = np.minimum(whole, source - 1)
    shape = (-1,) + (1,) * (values.ndim - 1)
    # The sum of all source pixels up to each boundary, the cut pixel by its share.
    upto = sums[whole] + fraction.reshape(shape) * values[inside]
    return (upto[1:] - upto[:-1]) * (dest / source)


def area_average(pixels, size):
    """An (h, w, 3) uint8 array area-averaged to size (width, height), as floats."""
    height, width = pixels.shape[:2]
    if size[0] > width or size[1] > height:
        raise Unfit("the picture (%dx%d) is smaller than the shrink's size %dx%d" % (width, height, *size))
    across = np.empty((height, size[0], 3), dtype=np.float64)
    for top in range(0, height, 256):  # bands of rows keep the running sums small
        band = pixels[top:top + 256].astype(np.float64)
        across[top:top + 256] = area_along(band.transpose(1, 0, 2), size[0]).transpose(1, 0, 2)
    return area_along(across, size[1])


def to_bytes(values):
    return np.clip(np.rint(values), 0, 255).astype(np.uint8)


def load_rgb(path):
    """(h, w, 3) uint8 of a true-colour picture file; a paletted one is refused, since the check is of
    the shrink before the palette step."""
    try:
        with Image.open(path) as picture:
            if picture.mode in ("P", "PA", "L", "1"):
                raise Unfit("%s is %s, not true colour: the check takes the shrink before the palette step"
                            % (path, {"P": "paletted", "PA": "paletted", "L": "grey", "1": "1-bit"}[picture.mode]))
            return np.asarray(picture.convert("RGB"))
    except OSError as error:
        raise Unfit("%s: %s" % (path, error)) from None


def mean_differences(reference, candidate):
    """Mean absolute difference of each channel (r, g, b) of two (h, w, 3) arrays of the same size."""
    if reference.shape != candidate.shape:
        raise Unfit("the sizes differ: %dx%d and %dx%d" % (reference.shape[1], reference.shape[0],
                                                             candidate.shape[1], candidate.shape[0]))
    difference = np.abs(reference.astype(np.int32) - candidate.astype(np.int32))
    return tuple(float(difference[:, :, c].mean()) for c in range(3))


def verdict(differences, limit):
    return "within" if max(differences) <= limit else "PAST"


def describe(differences, limit):
    return "R %.3f G %.3f B %.3f (limit %.2f a channel): %s" % (*differences, limit, verdict(differences, limit))


# ---- the pictures ----------------------------------------------------------------------------------

def reference_shrink(photo, size):
    with Image.open(photo) as picture:
        return to_bytes(area_average(np.asarray(picture.convert("RGB")), size))


def draft_shrink(photo, size, least):
    """The JPEG decoded scaled down by libjpeg (Pillow's draft: the smallest of 1/2, 1/4, 1/8 that is at
    least `least`), then area-averaged; with the scale it took."""
    with Image.open(photo) as picture:
        full = picture.size
        picture.draft("RGB", least)
        pixels = np.asarray(picture.convert("RGB"))
    scale = full[0] // pixels.shape[1] if pixels.shape[1] else 0
    return to_bytes(area_average(pixels, size)), scale


def pillow_box_shrink(photo, size, resampling=Image.Resampling.BOX):
    with Image.open(photo) as picture:
        return np.asarray(picture.convert("RGB").resize(size, resampling))


def save_rgb(pixels, path):
    fmt = "BMP" if path.lower().endswith(".bmp") else "PNG"
    Image.fromarray(pixels, "RGB").save(path, fmt)


def find_imagemagick():
    for path in [shutil.which("magick"), "/usr/bin/convert", shutil.which("convert")]:
        if path and os.access(path, os.X_OK):
            result = subprocess.run([path, "-version"], capture_output=True, text=True)
            if "ImageMagick" in result.stdout:
                return path
    return None


def make_photos(folder, maker):
    """The survey's photos in folder; only missing ones are made (plasma at 6000 x 4000 takes a while)."""
    os.makedirs(folder, exist_ok=True)
    magick = find_imagemagick()
    if magick is None:
        sys.exit("shrink-quality: ImageMagick's convert is needed to make the photos")
    for name, (width, height), source in PHOTOS:
        path = os.path.join(folder, name)
        if os.path.exists(path):
            continue
        partial = path + ".part.jpg"
        if source is None:
            if not os.access(maker, os.X_OK):
                sys.exit("shrink-quality: %s is not there; build the project first (or give --photo-maker)" % maker)
            bmp = path + ".bmp"
            subprocess.run([maker, str(width), str(height), bmp], check=True)
            subprocess.run([magick, bmp] + JPEG_OPTIONS + [partial], check=True)
            os.remove(bmp)
        else:
            subprocess.run([magick, "-size", "%dx%d" % (width, height)] + source + JPEG_OPTIONS + [partial],
                           check=True)
        os.replace(partial, path)
        print("made %s" % path)


def survey(folder, size, limit, candidates):
    photos = [name for name, _, _ in PHOTOS if os.path.exists(os.path.join(folder, name))]
    if not photos:
        sys.exit("shrink-quality: no photos in %s; make them with: shrink-quality photos %s" % (folder, folder))
    least = (2 * size[0], 2 * size[1])
    vips = shutil.which("vipsthumbnail")
    worst = 0.0
    print("| photo | candidate | R | G | B | within %.2f |" % limit)
    print("|---|---|---|---|---|---|")
    with tempfile.TemporaryDirectory(prefix="shrink-quality-") as scratch:
        for name in photos:
            photo = os.path.join(folder, name)
            reference = reference_shrink(photo, size)
            with Image.open(photo) as picture:
                full = picture.size
            results = [("Pillow box filter, whole decode", pillow_box_shrink(photo, size)),
                       ("control: nearest pixel, whole decode", pillow_box_shrink(photo, size, Image.Resampling.NEAREST))]
            pixels, scale = draft_shrink(photo, size, least)
            results.append(("decoded at 1/%d, area average" % scale, pixels))
            eighth = (-(-full[0] // 8), -(-full[1] // 8))
            if scale != 8 and eighth[0] >= size[0] and eighth[1] >= size[1]:
                results.append(("decoded at 1/8, area average", draft_shrink(photo, size, eighth)[0]))
            commands = list(candidates)
            if vips:
                commands.append(("vipsthumbnail --size %dx%d!" % size,
                                 "vipsthumbnail {in} --size %s -o {out}" % shlex.quote("%dx%d!" % size)))
            for label, command in commands:
                out = os.path.join(scratch, "candidate.png")
                if os.path.exists(out):
                    os.remove(out)
                text = command.replace("{in}", shlex.quote(photo)).replace("{out}", shlex.quote(out))
                run = subprocess.run(text, shell=True, capture_output=True, text=True)
                if run.returncode != 0 or not os.path.exists(out):
                    results.append((label, "failed (%d): %s" % (run.returncode, run.stderr.strip()[-200:])))
                    continue
                try:
                    results.append((label, load_rgb(out)))
                except Unfit as why:
                    results.append((label, str(why)))
            for label, result in results:
                if isinstance(result, str):
                    print("| %s | %s | - | - | - | %s |" % (name, label, result))
                    continue
                try:
                    differences = mean_differences(reference, result)
                except Unfit as why:
                    print("| %s | %s | - | - | - | %s |" % (name, label, why))
                    continue
                if not label.startswith("control"):
                    worst = max(worst, max(differences))
                print("| %s | %s | %.3f | %.3f | %.3f | %s |" % (name, label, *differences, verdict(differences, limit)))
    print()
    print("reference: the whole JPEG decoded by Pillow (libjpeg-turbo), area-averaged to %dx%d, rounded" % size)
    print("largest mean absolute difference of a channel, controls aside: %.3f" % worst)


def parse_size(text):
    try:
        width, height = (int(part) for part in text.lower().split("x"))
    except ValueError:
        raise argparse.ArgumentTypeError("a size is WIDTHxHEIGHT, not %r" % text) from None
    if width < 1 or height < 1:
        raise argparse.ArgumentTypeError("a size must be positive, not %r" % text)
    return width, height


def parse_candidate(text):
    name, sep, command = text.partition("=")
    if not sep or not name or "{in}" not in command or "{out}" not in command:
        raise argparse.ArgumentTypeError("a candidate is NAME=COMMAND with {in} and {out}, not %r" % text)
    return name, command


def main(argv=None):
    parser = argparse.ArgumentParser(prog="shrink-quality", description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    verbs = parser.add_subparsers(dest="verb", required=True)
    compare = verbs.add_parser("compare")
    compare.add_argument("reference")
    compare.add_argument("candidate")
    compare.add_argument("--limit", type=float, default=LIMIT)
    reference = verbs.add_parser("reference")
    reference.add_argument("photo")
    reference.add_argument("output")
    reference.add_argument("--size", type=parse_size, default=MONSTER)
    photos = verbs.add_parser("photos")
    photos.add_argument("folder")
    photos.add_argument("--photo-maker", default=os.path.join(ROOT, "build", "bin", "make_bench_photo"))
    surveying = verbs.add_parser("survey")
    surveying.add_argument("folder")
    surveying.add_argument("--size", type=parse_size, default=MONSTER)
    surveying.add_argument("--limit", type=float, default=LIMIT)
    surveying.add_argument("--candidate", type=parse_candidate, action="append", default=[])
    args = parser.parse_args(argv)

    try:
        if args.verb == "compare":
            differences = mean_differences(load_rgb(args.reference), load_rgb(args.candidate))
            print("mean absolute difference: " + describe(differences, args.limit))
            return 0 if max(differences) <= args.limit else 1
        if args.verb == "reference":
            save_rgb(reference_shrink(args.photo, args.size), args.output)
            return 0
        if args.verb == "photos":
            make_photos(args.folder, os.path.abspath(args.photo_maker))
            return 0
        survey(args.folder, args.size, args.limit, args.candidate)
        return 0
    except Unfit as why:
        print("shrink-quality: %s" % why, file=sys.stderr)
        return 2
    except OSError as error:
        print("shrink-quality: %s" % error, file=sys.stderr)
        return 2


if __name__ == "__main__":
    sys.exit(main())
