"""The body of bench/compare-tools: times the converter against the tools a user would pick instead.

Jobs (each tool does the same work, without dithering, writing an 8-bit BMP):
  J1  a 6000 x 4000 24-bit photo, the 300 x 300 part at (10, 20), on the program palette
  J3  a 1000 x 800 24-bit photo shrunk to exactly 124 x 125, on the program palette
For each job, every round runs the converter and then each tool once; the table shows medians. Peak memory
comes from one more run of each under /usr/bin/time -f %M. For J1 each output is also checked pixel by
pixel against the source: the share of pixels that are not the nearest palette colour.

Only tools that are installed are used; nothing is installed here.
"""
import argparse
import os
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
    pairs = [(s, o) for srow, orow in zip(source, output[2]) for s, o in zip(srow, orow)]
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


def tool_commands(folder, notes):
    """{name: {job: argv}} for the tools that are installed, each writing OUT (filled in later)."""
    j1_in = os.path.join(folder, "photo-6000x4000.bmp")
    j3_in = os.path.join(folder, "photo-1000x800.bmp")
    png = os.path.join(folder, "palette.png")
    ppm = os.path.join(folder, "palette.ppm")
    x, y, w, h = CUT
    sw, sh = SHRINK
    tools = {}

    magick = find_imagemagick()
    if magick:
        tools["ImageMagick"] = {
            "J1": [magick, j1_in, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage", "+dither", "-remap", png,
                   "-type", "Palette", "-compress", "None", "BMP3:{out}"],
            "J3": [magick, j3_in, "-resize", "%dx%d!" % (sw, sh), "+dither", "-remap", png,
                   "-type", "Palette", "-compress", "None", "BMP3:{out}"],
        }
    else:
        notes.append("ImageMagick: not installed (no convert or magick that says ImageMagick), skipped")

    gm = shutil.which("gm")
    if gm:
        tools["GraphicsMagick"] = {
            "J1": [gm, "convert", j1_in, "-crop", "%dx%d+%d+%d" % (w, h, x, y), "+dither", "-map", png,
                   "-type", "Palette", "-compress", "None", "BMP3:{out}"],
            "J3": [gm, "convert", j3_in, "-resize", "%dx%d!" % (sw, sh), "+dither", "-map", png,
                   "-type", "Palette", "-compress", "None", "BMP3:{out}"],
        }
    else:
        notes.append("GraphicsMagick: gm not installed, skipped")

    netpbm = ["bmptopnm", "pamcut", "pamscale", "pnmremap", "ppmtobmp"]
    if all(shutil.which(p) for p in netpbm):
        remap = "pnmremap -mapfile=%s -nofloyd 2>/dev/null | ppmtobmp -bpp 8 2>/dev/null > {out}" % ppm
        tools["netpbm"] = {
            "J1": ["bash", "-o", "pipefail", "-c",
                   "bmptopnm %s 2>/dev/null | pamcut -left %d -top %d -width %d -height %d | %s"
                   % (j1_in, x, y, w, h, remap)],
            "J3": ["bash", "-o", "pipefail", "-c",
                   "bmptopnm %s 2>/dev/null | pamscale -xsize %d -ysize %d | %s" % (j3_in, sw, sh, remap)],
        }
    else:
        notes.append("netpbm: one of %s is missing, skipped" % ", ".join(netpbm))

    python = find_pillow_python()
    if python:
        job = os.path.join(HERE, "pillow_job.py")
        tools["Pillow"] = {
            "J1": [python, job, "cut", j1_in, png, "{out}", str(x), str(y), str(w), str(h)],
            "J3": [python, job, "shrink", j3_in, png, "{out}", str(sw), str(sh)],
        }
    else:
        notes.append("Pillow: no python3 here can import PIL, skipped")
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

    base = "/dev/shm" if os.path.isdir("/dev/shm") and os.access("/dev/shm", os.W_OK) else None
    folder = os.path.abspath(args.workdir) if args.workdir else tempfile.mkdtemp(prefix="varnhold-compare-", dir=base)
    os.makedirs(folder, exist_ok=True)
    try:
        run_comparison(converter, maker, folder, args.rounds)
    finally:
        if not args.keep and not args.workdir:
            shutil.rmtree(folder, ignore_errors=True)


def run_comparison(converter, maker, folder, rounds):
    palette = program_palette()
    write_palette_files(palette, folder)
    j1_in = os.path.join(folder, "photo-6000x4000.bmp")
    j3_in = os.path.join(folder, "photo-1000x800.bmp")
    subprocess.run([maker, str(J1_SIZE[0]), str(J1_SIZE[1]), j1_in], check=True)
    subprocess.run([maker, str(J3_SIZE[0]), str(J3_SIZE[1]), j3_in], check=True)

    notes = []
    jobs = {
        "converter": {
            "J1": [converter, "--kind", "monster", "--at", "%d,%d" % CUT[:2], "--force", "-o", "{out}", j1_in],
            "J3": [converter, "--shrink", "--kind", "portrait", "--force", "-o", "{out}", j3_in],
        }
    }
    jobs.update(tool_commands(folder, notes))
    copy = ["cat", j1_in]  # the J1 input read whole from the (warm) cache, to /dev/null

    out = lambda name, job: os.path.join(folder, "%s-%s.bmp" % (job, name.replace(" ", "_")))
    # One warm-up run of everything: files in the cache, tools' libraries loaded once.
    failed = {}
    for name, commands in jobs.items():
        for job, argv in commands.items():
            try:
                timed_run(with_output(argv, out(name, job)))
            except RuntimeError as error:
                failed[(name, job)] = str(error)
    timed_run(copy)

    # Job by job, and within a job round after round of the converter and then each tool. A job's runs
    # stay together: right after a program that used a lot of memory, the next one's fresh memory can cost
    # more (markedly so on virtual machines), and J1's programs use far more than J3's.
    times = {(name, job): [] for name, commands in jobs.items() for job in commands}
    copy_times = []
    for job in ("J1", "J3"):
        for _ in range(rounds):
            for name, commands in jobs.items():
                if (name, job) in failed:
                    continue
                times[(name, job)].append(timed_run(with_output(commands[job], out(name, job))))
            if job == "J1":
                copy_times.append(timed_run(copy))

    memory = {}
    for name, commands in jobs.items():
        for job, argv in commands.items():
            if (name, job) not in failed:
                memory[(name, job)] = peak_memory_kb(with_output(argv, out(name, job)))
    copy_memory = peak_memory_kb(copy)

    median = {key: statistics.median(values) for key, values in times.items() if values}
    copy_median = statistics.median(copy_times)
    exactness = {name: not_nearest_share(j1_in, out(name, "J1"), palette)
                 for name in jobs if (name, "J1") not in failed}

    print("compare-tools: %d rounds, medians; machine: %s" % (rounds, machine_summary()))
    print("J1: %dx%d 24-bit photo, %dx%d cut at (%d,%d), program palette, 8-bit BMP" % (J1_SIZE + CUT[2:] + CUT[:2]))
    print("J3: %dx%d 24-bit photo shrunk to %dx%d, program palette, 8-bit BMP" % (J3_SIZE + SHRINK))
    print()
    print("| tool | J1 time | J1 / converter | J1 peak memory | J1 not nearest | J3 time | J3 / converter | J3 peak memory |")
    print("|---|---|---|---|---|---|---|---|")

    def cell_time(key):
        return "%.1f ms" % (1000 * median[key]) if key in median else "failed"

    def cell_ratio(key, job):
        base_key = ("converter", job)
        return "%.2f" % (median[key] / median[base_key]) if key in median and base_key in median else "-"

    def cell_memory(key):
        kb = memory.get(key)
        return "%.1f MB" % (kb / 1024) if kb else "-"

    def cell_share(name):
        share = exactness.get(name)
        if share is None:
            return "-"
        return "%.2f %%" % (100 * share) if isinstance(share, float) else share

    for name in jobs:
        print("| %s | %s | %s | %s | %s | %s | %s | %s |" % (
            name, cell_time((name, "J1")), cell_ratio((name, "J1"), "J1"), cell_memory((name, "J1")),
            cell_share(name), cell_time((name, "J3")), cell_ratio((name, "J3"), "J3"), cell_memory((name, "J3"))))
    print("| cat of the J1 input | %.1f ms | %.2f | %s | - | - | - | - |" % (
        1000 * copy_median, copy_median / median[("converter", "J1")] if ("converter", "J1") in median else 0,
        "%.1f MB" % (copy_memory / 1024) if copy_memory else "-"))
    print()

    if ("converter", "J1") in median:
        j1 = median[("converter", "J1")]
        print("J1 converter / cat of its input: %.2f (target at most 3)" % (j1 / copy_median))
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
    for (name, job), why in sorted(failed.items()):
        notes.append("%s %s failed: %s" % (name, job, why.strip()))
    for note in notes:
        print("note: " + note)
    print("note: peak memory of netpbm is that of its largest single program; the pipeline's programs run at once")


if __name__ == "__main__":
    main()
