"""The body of bench/compare-tools: times the converter against the tools a user would pick instead.

Jobs (each tool does the same work, without dithering, writing an 8-bit BMP):
  J1  a 6000 x 4000 24-bit photo, the 300 x 300 part at (10, 20), on the program palette
  J3  a 1000 x 800 24-bit photo shrunk to exactly 124 x 125, on the program palette
  J5  the 6000 x 4000 photo as a JPEG (quality 90, 4:2:0), shrunk to exactly 300 x 300; the tools decode
      it scaled down (to at least 600 x 600) where they can
  J6  the same JPEG, the 300 x 300 part at (10, 20)
  J7  a 4000 x 3000 photo as an 8-bit RGB PNG, shrunk to exactly 124 x 125
For each job, every round runs the converter and then each tool once; the table shows medians. Peak memory
comes from one more run of each under /usr/bin/time -f %M. Each output of a cut (J1, J6) is also checked
pixel by pixel against the source (for J6 the JPEG as Pillow decodes it whole): the share of pixels that
are not the nearest palette colour; each output of J5 and J7 is checked for its size and for pixels that
are not palette colours. A converter that cannot read JPEG or PNG files yet is shown as "not readable".

Only tools that are installed are used; nothing is installed here (bench/install-peers installs them).
"""
import argparse
import os
import shlex
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
PALETTE_RESOURCE = os.path.join(ROOT, "res", "bitmap_131_portrait.bmp")

J1_SIZE = (6000, 4000)
J3_SIZE = (1000, 800)
CUT = (10, 20, 300, 300)  # x, y, width, height
SHRINK = (124, 125)
J7_SIZE = (4000, 3000)
MONSTER = (300, 300)
DRAFT = (600, 600)  # the least size a scaled JPEG decode is asked for before the J5 shrink
ALL_JOBS = ("J1", "J3", "J5", "J6", "J7")
NEW_JOBS = ("J5", "J6", "J7")


# ---- pictures ------------------------------------------------------------------------------------

def program_palette():
    """The 256 colours (r, g, b) of the Portrait template, a BMP file with a 40-byte info header."""
    with open(PALETTE_RESOURCE, "rb") as f:
        data = f.read()
    if data[:2] == b"BM":  # a whole BMP file: the DIB follows its 14-byte file header
        data = data[14:]
    header_size, bit_count, clr_used = struct.unpack_from("<I", data, 0)[0], struct.unpack_from("<H", data, 14)[0], \
        struct.unpack_from("<I", data, 32)[0]
    count = clr_used or (1 << bit_count)
    return [(data[header_size + 4 * i + 2], data[header_size + 4 * i + 1], data[header_size + 4 * i])
            for i in range(count)]


def write_palette_files(palette, folder):
    """palette.png (for ImageMagick, GraphicsMagick and Pillow) and palette.ppm (for netpbm), 256 x 1."""
    row = bytes(channel for colour in palette for channel in colour)

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", len(palette), 1, 8, 2, 0, 0, 0)) +
           chunk(b"IDAT", zlib.compress(b"\0" + row)) + chunk(b"IEND", b""))
    with open(os.path.join(folder, "palette.png"), "wb") as f:
        f.write(png)
    with open(os.path.join(folder, "palette.ppm"), "wb") as f:
        f.write(b"P6\n%d 1\n255\n" % len(palette) + row)


def read_bmp(path):
    """(width, height, rows top-down as lists of (r, g, b)) of an uncompressed 8- or 24-bit BMP, or None."""
    try:
        with open(path, "rb") as f:
            data = f.read()
        if data[:2] != b"BM":
            return None
        offset = struct.unpack_from("<I", data, 10)[0]
        header_size = struct.unpack_from("<I", data, 14)[0]
        width, height = struct.unpack_from("<ii", data, 18)
        bit_count, compression = struct.unpack_from("<HI", data, 28)
        clr_used = struct.unpack_from("<I", data, 46)[0]
        if compression != 0 or bit_count not in (8, 24) or width <= 0 or height == 0:
            return None
        top_down = height < 0
        height = abs(height)
        stride = (width * bit_count // 8 + 3) & ~3
        if offset + stride * height > len(data):
            return None
        table = []
        if bit_count == 8:
            count = clr_used or 256
            base = 14 + header_size
            table = [(data[base + 4 * i + 2], data[base + 4 * i + 1], data[base + 4 * i]) for i in range(count)]
        rows = []
        for y in range(height):
            stored = y if top_down else height - 1 - y
            start = offset + stored * stride
            if bit_count == 8:
                rows.append([table[i] if i < len(table) else (0, 0, 0) for i in data[start:start + width]])
            else:
                line = data[start:start + 3 * width]
                rows.append([(line[3 * x + 2], line[3 * x + 1], line[3 * x]) for x in range(width)])
        return width, height, rows
    except (OSError, struct.error, IndexError):
        return None


def not_nearest_share(source_path, output_path, palette):
    """Share of the J1 output's pixels whose colour is not a nearest palette colour of the source pixel
    at the same place (ties count as nearest), or a text saying why it could not be checked."""
    output = read_bmp(output_path)
    if output is None:
        return "not an uncompressed 8/24-bit BMP"
    x0, y0, width, height = CUT
    if output[0] != width or output[1] != height:
        return "size %dx%d" % (output[0], output[1])
    source = read_bmp_window(source_path, x0, y0, width, height)
    if source is None:
        return "source unreadable"
    return share_not_nearest(source, output[2], palette)


def share_not_nearest(source, output_rows, palette):
    """Share of output pixels that are not a nearest palette colour of the source pixel at the same
    place, or not a palette colour at all (ties count as nearest)."""
    pairs = [(s, o) for srow, orow in zip(source, output_rows) for s, o in zip(srow, orow)]
    try:
        import numpy as np
    except ImportError:
        np = None
    if np is not None:
        src = np.array([p[0] for p in pairs], dtype=np.int32)
        out = np.array([p[1] for p in pairs], dtype=np.int32)
        pal = np.array(palette, dtype=np.int32)
        best = np.empty(len(src), dtype=np.int32)
        for start in range(0, len(src), 8192):
            block = src[start:start + 8192]
            best[start:start + 8192] = ((block[:, None, :] - pal[None, :, :]) ** 2).sum(axis=2).min(axis=1)
        got = ((src - out) ** 2).sum(axis=1)
        in_palette = set(palette)
        outside = np.array([tuple(o) not in in_palette for o in out.tolist()])
        wrong = int(((got != best) | outside).sum())
    else:
        in_palette = set(palette)
        nearest = {}
        wrong = 0
        for s, o in pairs:
            if s not in nearest:
                nearest[s] = min((s[0] - p[0]) ** 2 + (s[1] - p[1]) ** 2 + (s[2] - p[2]) ** 2 for p in palette)
            d = (s[0] - o[0]) ** 2 + (s[1] - o[1]) ** 2 + (s[2] - o[2]) ** 2
            if d != nearest[s] or o not in in_palette:
                wrong += 1
    return wrong / len(pairs)


def cut_check(source_rows, output_path, size, palette):
    """The J6 check: the output's size, then the share of its pixels not nearest to the source's; a text
    when the output is not one that can be checked."""
    output = read_bmp(output_path)
    if output is None:
        return "not an uncompressed 8/24-bit BMP"
    if (output[0], output[1]) != size:
        return "size %dx%d" % (output[0], output[1])
    if source_rows is None:
        return "no source decode (Pillow missing)"
    return share_not_nearest(source_rows, output[2], palette)


def off_palette_share(output_path, size, palette):
    """The shrinks' check (J5, J7): the output's size, then the share of its pixels that are not palette
    colours; a text when the output is not one that can be checked."""
    output = read_bmp(output_path)
    if output is None:
        return "not an uncompressed 8/24-bit BMP"
    if (output[0], output[1]) != size:
        return "size %dx%d" % (output[0], output[1])
    in_palette = set(palette)
    pixels = [p for row in output[2] for p in row]
    return sum(1 for p in pixels if p not in in_palette) / len(pixels)


def decoded_window(path, x0, y0, width, height):
    """Rows of (r, g, b) of a picture file as Pillow decodes it whole, or None without Pillow."""
    try:
        from PIL import Image
    except ImportError:
        return None
    with Image.open(path) as picture:
        window = picture.convert("RGB").crop((x0, y0, x0 + width, y0 + height))
        flat = list(window.getdata())
    return [flat[y * width:(y + 1) * width] for y in range(height)]


def read_bmp_window(path, x0, y0, width, height):
    """Rows y0.. of a 24-bit BMP (counted from the top), columns x0.., without reading all of it."""
    with open(path, "rb") as f:
        head = f.read(54)
        offset = struct.unpack_from("<I", head, 10)[0]
        full_width, full_height = struct.unpack_from("<ii", head, 18)
        bit_count = struct.unpack_from("<H", head, 28)[0]
        if bit_count != 24 or full_height <= 0:
            return None
        stride = (full_width * 3 + 3) & ~3
        rows = []
        for y in range(y0, y0 + height):
            f.seek(offset + (full_height - 1 - y) * stride + 3 * x0)
            line = f.read(3 * width)
            rows.append([(line[3 * x + 2], line[3 * x + 1], line[3 * x]) for x in range(width)])
        return rows


# ---- tools ---------------------------------------------------------------------------------------

def find_imagemagick():
    """An ImageMagick convert (or magick): only one whose -version says ImageMagick."""
    candidates = [shutil.which("magick"), "/usr/bin/convert", shutil.which("convert")]
    for path in candidates:
        if not path or not os.access(path, os.X_OK):
            continue
        try:
            version = subprocess.run([path, "-version"], capture_output=True, text=True, timeout=20).stdout
        except (OSError, subprocess.TimeoutExpired):
            continue
        if "ImageMagick" in version:
            return path
    return None


def find_pillow_python():
    """A python3 that can import PIL: this one, the system's, or the one on the PATH."""
    for path in [sys.executable, "/usr/bin/python3", shutil.which("python3")]:
        if not path or not os.access(path, os.X_OK):
            continue
        if subprocess.run([path, "-c", "import PIL.Image"], capture_output=True).returncode == 0:
            return path
    return None


def input_paths(folder):
    """The jobs' input files in the work folder."""
    return {
        "J1": os.path.join(folder, "photo-6000x4000.bmp"),
        "J3": os.path.join(folder, "photo-1000x800.bmp"),
        "J5": os.path.join(folder, "photo-6000x4000.jpg"),
        "J6": os.path.join(folder, "photo-6000x4000.jpg"),
        "J7": os.path.join(folder, "photo-4000x3000.png"),
    }


def jpeg_scale_denominator(size, least):
    """The 1/N of the scaled JPEG decode that Pillow's draft picks for a request of at least `least`:
    the largest N of 1, 2, 4, 8 with N at most both sides' whole ratio."""
    ratio = min(size[0] // least[0], size[1] // least[1])
    return max(n for n in (1, 2, 4, 8) if n <= max(ratio, 1))


def tool_commands(folder, notes):
    """{name: {job: argv}} for the tools that are installed, each writing OUT (filled in later)."""
    inputs = input_paths(folder)
    j1_in, j3_in, jpeg, j7_in = inputs["J1"], inputs["J3"], inputs["J5"], inputs["J7"]
    png = os.path.join(folder, "palette.png")
    ppm = os.path.join(folder, "palette.ppm")
    x, y, w, h = CUT
    sw, sh = SHRINK
    mw, mh = MONSTER
    q = shlex.quote
    bmp3 = ["-type", "Palette", "-compress", "None", "BMP3:{out}"]
    tools = {}

    magick = find_imagemagick()
    if magick:
        remap = ["+dither", "-remap", png] + bmp3
        tools["ImageMagick"] = {
            "J1": [magick, j1_in, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage"] + remap,
            "J3": [magick, j3_in, "-resize", "%dx%d!" % (sw, sh)] + remap,
            "J5": [magick, "-define", "jpeg:size=%dx%d" % DRAFT, jpeg, "-resize", "%dx%d!" % (mw, mh)] + remap,
            "J6": [magick, jpeg, "-crop", "%dx%d+%d+%d" % (mw, mh, x, y), "+repage"] + remap,
            "J7": [magick, j7_in, "-resize", "%dx%d!" % (sw, sh)] + remap,
        }
    else:
        notes.append("ImageMagick: not installed (no convert or magick that says ImageMagick), skipped")

    gm = shutil.which("gm")
    if gm:
        remap = ["+dither", "-map", png] + bmp3
        tools["GraphicsMagick"] = {
            "J1": [gm, "convert", j1_in, "-crop", "%dx%d+%d+%d" % (w, h, x, y)] + remap,
            "J3": [gm, "convert", j3_in, "-resize", "%dx%d!" % (sw, sh)] + remap,
            "J5": [gm, "convert", "-size", "%dx%d" % DRAFT, jpeg, "-resize", "%dx%d!" % (mw, mh)] + remap,
            "J6": [gm, "convert", jpeg, "-crop", "%dx%d+%d+%d" % (mw, mh, x, y)] + remap,
            "J7": [gm, "convert", j7_in, "-resize", "%dx%d!" % (sw, sh)] + remap,
        }
    else:
        notes.append("GraphicsMagick: gm not installed, skipped")

    netpbm = ["bmptopnm", "pamcut", "pamscale", "pnmremap", "ppmtobmp"]
    if all(shutil.which(p) for p in netpbm):
        remap = "pnmremap -mapfile=%s -nofloyd 2>/dev/null | ppmtobmp -bpp 8 2>/dev/null > {out}" % ppm

        def pipeline(text):
            return ["bash", "-o", "pipefail", "-c", text]

        tools["netpbm"] = {
            "J1": pipeline("bmptopnm %s 2>/dev/null | pamcut -left %d -top %d -width %d -height %d | %s"
                           % (j1_in, x, y, w, h, remap)),
            "J3": pipeline("bmptopnm %s 2>/dev/null | pamscale -xsize %d -ysize %d | %s" % (j3_in, sw, sh, remap)),
        }
        if shutil.which("pngtopam"):
            tools["netpbm"]["J7"] = pipeline("pngtopam %s | pamscale -xsize %d -ysize %d | %s"
                                             % (q(j7_in), sw, sh, remap))
        # netpbm's own jpegtopnm cannot decode scaled or partly; libjpeg-turbo's djpeg does both.
        if shutil.which("djpeg"):
            scale = jpeg_scale_denominator(J1_SIZE, DRAFT)
            tools["netpbm"]["J5"] = pipeline("djpeg -scale 1/%d -pnm %s | pamscale -xsize %d -ysize %d | %s"
                                             % (scale, q(jpeg), mw, mh, remap))
            # djpeg widens a crop to the left to a whole block column: the frame is its last columns.
            tools["netpbm"]["J6"] = pipeline("djpeg -crop %dx%d+%d+%d -pnm %s | pamcut -width %d -right -1 | %s"
                                             % (mw, mh, x, y, q(jpeg), mw, remap))
        else:
            notes.append("netpbm: djpeg (libjpeg-turbo-progs) missing, J5 and J6 skipped")
    else:
        notes.append("netpbm: one of %s is missing, skipped" % ", ".join(netpbm))

    python = find_pillow_python()
    if python:
        job = os.path.join(HERE, "pillow_job.py")
        tools["Pillow"] = {
            "J1": [python, job, "cut", j1_in, png, "{out}", str(x), str(y), str(w), str(h)],
            "J3": [python, job, "shrink", j3_in, png, "{out}", str(sw), str(sh)],
            "J5": [python, job, "shrink", jpeg, png, "{out}", str(mw), str(mh), str(DRAFT[0]), str(DRAFT[1])],
            "J6": [python, job, "cut", jpeg, png, "{out}", str(x), str(y), str(mw), str(mh)],
            "J7": [python, job, "shrink", j7_in, png, "{out}", str(sw), str(sh)],
        }
    else:
        notes.append("Pillow: no python3 here can import PIL, skipped")

    # vips has no step to a fixed palette: its picture (a PPM beside the output) goes through Pillow's,
    # the faster of the two palette steps here (ImageMagick's -remap alone takes some 0.5 s), timed with it.
    if shutil.which("vips") and shutil.which("vipsthumbnail") and python:
        def then_palette(first):
            return ["bash", "-c", "%s && %s" % (first, " ".join(
                q(a) for a in [python, os.path.join(HERE, "pillow_job.py"), "palette", "{out}.ppm", png, "{out}"]))]

        tools["vips"] = {
            "J5": then_palette("vipsthumbnail %s --size %s -o {out}.ppm" % (q(jpeg), q("%dx%d!" % (mw, mh)))),
            "J6": then_palette("vips crop %s {out}.ppm %d %d %d %d" % (q(jpeg), x, y, mw, mh)),
            "J7": then_palette("vipsthumbnail %s --size %s -o {out}.ppm" % (q(j7_in), q("%dx%d!" % (sw, sh)))),
        }
    elif not python:
        notes.append("vips: its palette step needs Pillow, skipped")
    else:
        notes.append("vips: vips or vipsthumbnail not installed (libvips-tools), skipped")
    return tools


# ---- running -------------------------------------------------------------------------------------

def with_output(argv, out):
    return [a.replace("{out}", out) for a in argv]


def timed_run(argv, stdout=subprocess.DEVNULL):
    """Wall time in seconds of one run; raises when the command fails."""
    start = time.perf_counter()
    result = subprocess.run(argv, stdout=stdout, stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    if result.returncode != 0:
        raise RuntimeError("%s failed (%d): %s" % (argv[0], result.returncode, result.stderr.decode()[-300:]))
    return elapsed


def peak_memory_kb(argv, stdout=subprocess.DEVNULL):
    """Peak resident memory of one run, from /usr/bin/time -f %M (the largest single process of a
    pipeline), or None when that program is missing."""
    if not os.access("/usr/bin/time", os.X_OK):
        return None
    with tempfile.NamedTemporaryFile("r", suffix=".mem") as report:
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", report.name] + argv, stdout=stdout,
                       stderr=subprocess.DEVNULL, check=True)
        text = report.read().strip().splitlines()
    return int(text[-1]) if text else None


def machine_summary():
    cpu = "unknown processor"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    return "%d cores (%s)" % (os.cpu_count() or 0, cpu)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--converter", default=os.path.join(ROOT, "build", "bin", "varnhold-bmp-convert"))
    parser.add_argument("--photo-maker", help="make_bench_photo (default: beside the converter)")
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--jobs", default=",".join(ALL_JOBS),
                        help="which jobs, separated by commas (default: %(default)s)")
    parser.add_argument("--workdir", help="where the pictures go (default: a new folder in /dev/shm or $TMPDIR)")
    parser.add_argument("--keep", action="store_true", help="keep the work folder")
    args = parser.parse_args()

    converter = os.path.abspath(args.converter)
    maker = os.path.abspath(args.photo_maker or os.path.join(os.path.dirname(converter), "make_bench_photo"))
    for path in (converter, maker):
        if not os.access(path, os.X_OK):
            sys.exit("compare-tools: %s is not there; build the project first (or give --converter)" % path)
    if args.rounds < 1:
        sys.exit("compare-tools: --rounds must be at least 1")
    selected = [job.strip().upper() for job in args.jobs.split(",") if job.strip()]
    unknown = [job for job in selected if job not in ALL_JOBS]
    if unknown or not selected:
        sys.exit("compare-tools: --jobs takes some of %s, not %s" % (", ".join(ALL_JOBS), args.jobs))
    selected = [job for job in ALL_JOBS if job in selected]

    base = "/dev/shm" if os.path.isdir("/dev/shm") and os.access("/dev/shm", os.W_OK) else None
    folder = os.path.abspath(args.workdir) if args.workdir else tempfile.mkdtemp(prefix="varnhold-compare-", dir=base)
    os.makedirs(folder, exist_ok=True)
    try:
        run_comparison(converter, maker, folder, args.rounds, selected)
    finally:
        if not args.keep and not args.workdir:
            shutil.rmtree(folder, ignore_errors=True)


def make_inputs(maker, folder, jobs):
    """Writes the selected jobs' input files into the work folder, once; returns how the JPEG and PNG
    were made."""
    paths = input_paths(folder)
    made = []
    if {"J1", "J5", "J6"} & set(jobs):
        subprocess.run([maker, str(J1_SIZE[0]), str(J1_SIZE[1]), paths["J1"]], check=True)
    if "J3" in jobs:
        subprocess.run([maker, str(J3_SIZE[0]), str(J3_SIZE[1]), paths["J3"]], check=True)
    magick = find_imagemagick()
    if {"J5", "J6"} & set(jobs):
        if magick:
            subprocess.run([magick, paths["J1"], "-quality", "90", "-sampling-factor", "2x2", paths["J5"]], check=True)
            made.append("JPEG: ImageMagick convert -quality 90 -sampling-factor 2x2 of the 6000x4000 photo")
        else:
            from PIL import Image
            with Image.open(paths["J1"]) as picture:
                picture.save(paths["J5"], "JPEG", quality=90, subsampling=2)
            made.append("JPEG: Pillow quality=90 subsampling=4:2:0 of the 6000x4000 photo")
    if "J7" in jobs:
        bmp = os.path.join(folder, "photo-%dx%d.bmp" % J7_SIZE)
        subprocess.run([maker, str(J7_SIZE[0]), str(J7_SIZE[1]), bmp], check=True)
        if magick:
            # No ancillary chunks (gamma, chromaticities, dates): a plain 8-bit RGB file.
            subprocess.run([magick, bmp, "-define", "png:exclude-chunks=all", "PNG24:" + paths["J7"]], check=True)
            made.append("PNG: ImageMagick PNG24 (8-bit RGB, no ancillary chunks) of the %dx%d photo" % J7_SIZE)
        else:
            from PIL import Image
            with Image.open(bmp) as picture:
                picture.convert("RGB").save(paths["J7"], "PNG")
            made.append("PNG: Pillow (8-bit RGB) of the %dx%d photo" % J7_SIZE)
        os.remove(bmp)
    return made


def run_comparison(converter, maker, folder, rounds, selected):
    palette = program_palette()
    write_palette_files(palette, folder)
    inputs = input_paths(folder)
    j1_in = inputs["J1"]
    made = make_inputs(maker, folder, selected)

    notes = []
    every_job = {
        "converter": {
            "J1": [converter, "--kind", "monster", "--at", "%d,%d" % CUT[:2], "--force", "-o", "{out}", j1_in],
            "J3": [converter, "--shrink", "--kind", "portrait", "--force", "-o", "{out}", inputs["J3"]],
            "J5": [converter, "--kind", "monster", "--shrink", "--force", "-o", "{out}", inputs["J5"]],
            "J6": [converter, "--kind", "monster", "--at", "%d,%d" % CUT[:2], "--force", "-o", "{out}",
                   inputs["J6"]],
            "J7": [converter, "--kind", "portrait", "--shrink", "--force", "-o", "{out}", inputs["J7"]],
        }
    }
    every_job.update(tool_commands(folder, notes))
    jobs = {name: {job: argv for job, argv in commands.items() if job in selected}
            for name, commands in every_job.items()}
    jobs = {name: commands for name, commands in jobs.items() if commands}
    copy = ["cat", j1_in]  # the J1 input read whole from the (warm) cache, to /dev/null

    out = lambda name, job: os.path.join(folder, "%s-%s.bmp" % (job, name.replace(" ", "_")))
    # One warm-up run of everything: files in the cache, tools' libraries loaded once. A converter that
    # fails on a JPEG or PNG input has no reader for it yet: its row says so and the run goes on.
    failed = {}
    not_readable = {}
    for name, commands in jobs.items():
        for job, argv in commands.items():
            try:
                timed_run(with_output(argv, out(name, job)))
            except RuntimeError as error:
                if name == "converter" and job in NEW_JOBS:
                    # The converter's own message, without the "PROGRAM failed (STATUS): " in front.
                    message = str(error).strip().splitlines()[-1] if str(error).strip() else "failed"
                    not_readable[job] = message.split("): ", 1)[-1]
                failed[(name, job)] = str(error)
    if "J1" in selected:
        timed_run(copy)

    # Job by job, and within a job round after round of the converter and then each tool. A job's runs
    # stay together: right after a program that used a lot of memory, the next one's fresh memory can cost
    # more (markedly so on virtual machines), and J1's programs use far more than J3's.
    times = {(name, job): [] for name, commands in jobs.items() for job in commands}
    copy_times = []
    for job in selected:
        for _ in range(rounds):
            for name, commands in jobs.items():
                if job not in commands or (name, job) in failed:
                    continue
                times[(name, job)].append(timed_run(with_output(commands[job], out(name, job))))
            if job == "J1":
                copy_times.append(timed_run(copy))

    memory = {}
    for name, commands in jobs.items():
        for job, argv in commands.items():
            if (name, job) not in failed:
                memory[(name, job)] = peak_memory_kb(with_output(argv, out(name, job)))
    copy_memory = peak_memory_kb(copy) if "J1" in selected else None

    median = {key: statistics.median(values) for key, values in times.items() if values}
    checks = {}
    j6_source = decoded_window(inputs["J6"], CUT[0], CUT[1], *MONSTER) if "J6" in selected else None
    for name, commands in jobs.items():
        for job in commands:
            if (name, job) in failed:
                continue
            result = out(name, job)
            if job == "J1":
                checks[(name, job)] = not_nearest_share(j1_in, result, palette)
            elif job == "J5":
                checks[(name, job)] = off_palette_share(result, MONSTER, palette)
            elif job == "J6":
                checks[(name, job)] = cut_check(j6_source, result, MONSTER, palette)
            elif job == "J7":
                checks[(name, job)] = off_palette_share(result, SHRINK, palette)

    print("compare-tools: %d rounds, medians; machine: %s" % (rounds, machine_summary()))
    if "J1" in selected or "J3" in selected:
        print_old_jobs(jobs, median, memory, checks, failed, copy_times, copy_memory)
    if set(NEW_JOBS) & set(selected):
        print_new_jobs(jobs, selected, median, memory, checks, not_readable, made)

    for (name, job), why in sorted(failed.items()):
        if name == "converter" and job in not_readable:
            notes.append("converter %s: not readable: %s" % (job, not_readable[job]))
        else:
            notes.append("%s %s failed: %s" % (name, job, why.strip()))
    for note in notes:
        print("note: " + note)
    print("note: peak memory of netpbm is that of its largest single program; the pipeline's programs run at once")


def cell_time(median, failed, key):
    if key in median:
        return "%.1f ms" % (1000 * median[key])
    return "failed" if key in failed else "-"


def cell_memory(memory, key):
    kb = memory.get(key)
    return "%.1f MB" % (kb / 1024) if kb else "-"


def print_old_jobs(jobs, median, memory, checks, failed, copy_times, copy_memory):
    """The table of J1 and J3, as it has always been printed."""
    print("J1: %dx%d 24-bit photo, %dx%d cut at (%d,%d), program palette, 8-bit BMP" % (J1_SIZE + CUT[2:] + CUT[:2]))
    print("J3: %dx%d 24-bit photo shrunk to %dx%d, program palette, 8-bit BMP" % (J3_SIZE + SHRINK))
    print()
    print("| tool | J1 time | J1 / converter | J1 peak memory | J1 not nearest | J3 time | J3 / converter | J3 peak memory |")
    print("|---|---|---|---|---|---|---|---|")

    def cell_ratio(key, job):
        base_key = ("converter", job)
        return "%.2f" % (median[key] / median[base_key]) if key in median and base_key in median else "-"

    def cell_share(name):
        share = checks.get((name, "J1"))
        if share is None:
            return "-"
        return "%.2f %%" % (100 * share) if isinstance(share, float) else share

    for name, commands in jobs.items():
        if "J1" not in commands and "J3" not in commands:
            continue
        print("| %s | %s | %s | %s | %s | %s | %s | %s |" % (
            name, cell_time(median, failed, (name, "J1")), cell_ratio((name, "J1"), "J1"),
            cell_memory(memory, (name, "J1")), cell_share(name), cell_time(median, failed, (name, "J3")),
            cell_ratio((name, "J3"), "J3"), cell_memory(memory, (name, "J3"))))
    if copy_times:
        copy_median = statistics.median(copy_times)
        print("| cat of the J1 input | %.1f ms | %.2f | %s | - | - | - | - |" % (
            1000 * copy_median, copy_median / median[("converter", "J1")] if ("converter", "J1") in median else 0,
            "%.1f MB" % (copy_memory / 1024) if copy_memory else "-"))
    print()

    if ("converter", "J1") in median:
        j1 = median[("converter", "J1")]
        print("J1 converter / cat of its input: %.2f (target at most 3)" % (j1 / statistics.median(copy_times)))
        if ("Pillow", "J1") in median:
            print("J1 converter / Pillow: %.2f (target at most 0.5)" % (j1 / median[("Pillow", "J1")]))
        mem = memory.get(("converter", "J1"))
        if mem:
            print("J1 converter peak memory: %.1f MB (target at most 200 MB)" % (mem / 1024))
    others = [(median[(name, "J3")], name) for name in jobs if name != "converter" and (name, "J3") in median]
    if ("converter", "J3") in median and others:
        fastest_time, fastest = min(others)
        print("J3 converter / fastest tool (%s): %.2f (target at most 0.5)" %
              (fastest, median[("converter", "J3")] / fastest_time))
    print()


# The converter's time against the fastest peer's, and its peak memory, that J5-J7 aim at.
NEW_TARGETS = {"J5": (0.5, 64), "J6": (0.5, None), "J7": (0.7, None)}


def print_new_jobs(jobs, selected, median, memory, checks, not_readable, made):
    """One table for J5, J6 and J7, a row a tool and job, each time against the job's fastest peer."""
    mw, mh = MONSTER
    print("J5: the %dx%d photo as JPEG q90 (4:2:0) shrunk to exactly %dx%d; scaled decodes ask for at least %dx%d"
          % (J1_SIZE + MONSTER + DRAFT))
    print("J6: the same JPEG, %dx%d cut at (%d,%d)" % (mw, mh, CUT[0], CUT[1]))
    print("J7: the %dx%d photo as an 8-bit RGB PNG shrunk to exactly %dx%d" % (J7_SIZE + SHRINK))
    for line in made:
        print("input " + line)
    print("check: J5 and J7 the share of pixels off the palette (and the size); J6 the share not nearest to "
          "the JPEG's whole decode by Pillow")
    print()
    print("| job | tool | time | / fastest peer | peak memory | check |")
    print("|---|---|---|---|---|---|")
    fastest = {}
    for job in NEW_JOBS:
        if job not in selected:
            continue
        peers = [(median[(name, job)], name) for name in jobs if name != "converter" and (name, job) in median]
        if peers:
            fastest[job] = min(peers)
        for name, commands in jobs.items():
            if job not in commands:
                continue
            key = (name, job)
            if name == "converter" and job in not_readable:
                print("| %s | converter | not readable | - | - | - |" % job)
                continue
            ratio = "%.2f" % (median[key] / fastest[job][0]) if key in median and job in fastest else "-"
            check = checks.get(key)
            if isinstance(check, float):
                check = "%.2f %% %s" % (100 * check, "not nearest" if job == "J6" else "off palette")
            print("| %s | %s | %s | %s | %s | %s |" % (job, name, "%.1f ms" % (1000 * median[key]) if key in median
                                                       else "failed", ratio, cell_memory(memory, key), check or "-"))
    print()
    for job in NEW_JOBS:
        if job not in selected or job not in fastest:
            continue
        ratio_target, memory_target = NEW_TARGETS[job]
        peer_time, peer = fastest[job]
        if job in not_readable:
            print("%s converter: not readable yet; fastest peer %s %.1f ms, so the target is at most %.1f ms"
                  % (job, peer, 1000 * peer_time, 1000 * ratio_target * peer_time))
            continue
        if ("converter", job) not in median:
            continue
        print("%s converter / fastest peer (%s): %.2f (target at most %s)"
              % (job, peer, median[("converter", job)] / peer_time, ratio_target))
        mem = memory.get(("converter", job))
        if memory_target and mem:
            print("%s converter peak memory: %.1f MB (target at most %d MB)" % (job, mem / 1024, memory_target))
    print()


if __name__ == "__main__":
    main()
