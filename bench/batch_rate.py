"""Files per second of one batch: FILES copies of the 1000 x 800 photo to Portrait, into one folder.

Each round runs, one after another in this order, every way of doing the batch into an empty folder:
  one call, --jobs 1   the converter as it was, one file after another with one fsync each
  one call, base       with --base-converter: an older build's converter, as --jobs 1 (it has none)
  one call, --jobs N   the converter's threads, one syncfs a group of files
  xargs -P N converter one converter a file, N at a time
  xargs -P N Pillow    bench/pillow_job.py a file, N at a time (if Pillow is installed)
for the cut at 0,0 (the converter's default) and for --shrink (Pillow's resize to 124 x 125). The
figures are medians over the rounds; the outputs of --jobs N are checked to be those of --jobs 1.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import compare_tools  # noqa: E402  (the palette files and Pillow's interpreter)

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def timed(command, cwd, stdin=None):
    started = time.perf_counter()
    result = subprocess.run(command, cwd=cwd, input=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            text=True)
    elapsed = time.perf_counter() - started
    if result.returncode != 0:
        sys.exit("batch-rate: %s failed (%d): %s" % (command[0], result.returncode, result.stderr[-500:]))
    return elapsed


def fresh(folder):
    shutil.rmtree(folder, ignore_errors=True)
    os.mkdir(folder)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--converter", default=os.path.join(ROOT, "build", "bin", "varnhold-bmp-convert"))
    parser.add_argument("--base-converter", help="an older build's converter to time as well (no --jobs given)")
    parser.add_argument("--files", type=int, default=300)
    parser.add_argument("--jobs", type=int, default=os.cpu_count())
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--workdir", help="where the photos and outputs go (default: a new folder in /tmp)")
    args = parser.parse_args()
    converter = os.path.abspath(args.converter)
    maker = os.path.join(os.path.dirname(converter), "make_bench_photo")
    for path in (converter, maker):
        if not os.access(path, os.X_OK):
            sys.exit("batch-rate: %s is not there; build the project first (or give --converter)" % path)
    work = args.workdir or tempfile.mkdtemp(prefix="varnhold-batch-rate-")
    os.makedirs(os.path.join(work, "in"), exist_ok=True)
    names = ["p%03d" % k for k in range(args.files)]
    photo = os.path.join(work, "photo-1000x800.bmp")
    subprocess.run([maker, "1000", "800", photo], check=True)
    for name in names:
        shutil.copyfile(photo, os.path.join(work, "in", name + ".bmp"))
    compare_tools.write_palette_files(compare_tools.program_palette(), work)
    os.sync()  # the copies on disk: no run is to wait for the setup's writes
    python = compare_tools.find_pillow_python()
    job = os.path.join(ROOT, "bench", "pillow_job.py")
    inputs = [os.path.join("in", name + ".bmp") for name in names]
    listed = "".join(name + "\n" for name in names)
    n = str(args.jobs)
    os.environ["VARNHOLD_REGISTRY"] = os.path.join(work, "none.reg")  # no settings: nothing read or stored

    def ways(mode):
        shrink = ["--shrink"] if mode == "shrink" else []
        pillow_args = ["shrink", "in/{}.bmp", "palette.png", "out/{}.bmp", "124", "125"] if mode == "shrink" else \
            ["cut", "in/{}.bmp", "palette.png", "out/{}.bmp", "0", "0", "124", "125"]
        found = [("one call, --jobs 1", [converter, "--jobs", "1", "-d", "out"] + shrink + inputs, None),
                 ("one call, --jobs " + n, [converter, "--jobs", n, "-d", "out"] + shrink + inputs, None)]
        if args.base_converter:
            found.append(("one call, base", [os.path.abspath(args.base_converter), "-d", "out"] + shrink + inputs, None))
        found.append(("xargs -P%s converter" % n,
                      ["xargs", "-P", n, "-I{}", converter, "-d", "out"] + shrink + ["in/{}.bmp"], listed))
        if python:
            found.append(("xargs -P%s Pillow" % n, ["xargs", "-P", n, "-I{}", python, job] + pillow_args, listed))
        return found

    print("batch-rate: %d files of 1000 x 800 to Portrait, %d rounds, %s cores, load average %.1f" %
          (args.files, args.rounds, os.cpu_count(), os.getloadavg()[0]))
    out = os.path.join(work, "out")
    for mode in ("cut", "shrink"):
        times = {}
        for _ in range(args.rounds):
            for label, command, stdin in ways(mode):
                fresh(out)
                times.setdefault(label, []).append(timed(command, work, stdin))
        # The batch's files are those of one after another, byte for byte.
        outputs = {}
        for label, command, stdin in ways(mode)[:2]:
            fresh(out)
            timed(command, work, stdin)
            outputs[label] = {name: open(os.path.join(out, name), "rb").read() for name in sorted(os.listdir(out))}
        same = len(set(map(lambda files: tuple(sorted(files.items())), outputs.values()))) == 1
        base = statistics.median(times["one call, --jobs 1"])
        print("\n%s (%s)%s" % (mode, "--shrink" if mode == "shrink" else "the cut at 0,0",
                               "" if same else "  OUTPUTS DIFFER between --jobs 1 and --jobs " + n))
        print("  %-24s %9s %10s %9s  %s" % ("way", "median s", "files/s", "x --jobs 1", "all runs (s)"))
        for label, values in times.items():
            median = statistics.median(values)
            print("  %-24s %9.3f %10.0f %9.2f  %s" % (label, median, args.files / median, base / median,
                                                     " ".join("%.3f" % v for v in values)))
    if not args.workdir:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
