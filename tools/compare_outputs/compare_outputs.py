"""The body of tools/compare-outputs: runs the converter of an older commit and of the working tree over
the same generated pictures and reports every run whose exit status, messages or output file differ.

  tools/compare-outputs [--base REV] [--quick] [--keep DIR]

REV (HEAD unless given) is built in a temporary git worktree, once per commit: the binaries are kept in
/tmp/varnhold-compare-outputs/builds/<commit>/. The working tree's converter is built in its build/ folder.
Runs of options an older converter may lack (--region, --fill, --colours) that REV refuses as unknown go on the
working tree alone: they are not differences, unless the working tree's run crashes or times out. Such
a run that stands for another (a region of the frame's size for the cut, the whole picture for the
shrink) must write the working tree's file of that run.
Exit status: 0 when the outputs are the same, 1 when any run differs, 2 when the comparison could not run.
"""
import argparse
import concurrent.futures
import os
import shutil
import subprocess
import sys
import tempfile
from dataclasses import dataclass, field

import corpus

HERE = os.path.dirname(os.path.abspath(__file__))
PROGRAM = "compare-outputs"
TARGETS = ("varnhold-bmp-convert", "make_bench_photo")
CACHE_ROOT = os.path.join(tempfile.gettempdir(), "varnhold-compare-outputs", "builds")
KINDS = {"portrait": (124, 125), "monster": (300, 300), "equipment": (64, 64)}
RUN_TIMEOUT_SECONDS = 300
SIDES = ("base", "work")


class CannotRun(Exception):
    """The comparison cannot go on (a build failed, REV is unknown, ...)."""


def git(root, *args):
    done = subprocess.run(["git", "-C", root, *args], capture_output=True, text=True)
    if done.returncode != 0:
        raise CannotRun("git %s: %s" % (" ".join(args), done.stderr.strip()))
    return done.stdout.strip()


# ---- building ---------------------------------------------------------------------------------------

def run_logged(command, log):
    with open(log, "a") as out:
        out.write("$ %s\n" % " ".join(command))
        out.flush()
        return subprocess.run(command, stdout=out, stderr=subprocess.STDOUT).returncode == 0


def fail_with_log(what, log):
    with open(log) as f:
        tail = f.read().splitlines()[-30:]
    raise CannotRun("%s failed; the end of %s:\n  %s" % (what, log, "\n  ".join(tail)))


def available_targets(build, log):
    """Which of TARGETS the configured build folder has (an old commit may lack make_bench_photo)."""
    done = subprocess.run(["cmake", "--build", build, "--target", "help"], capture_output=True, text=True)
    if done.returncode != 0:
        fail_with_log("listing the targets", log)
    listed = {line.split(":")[0].strip() for line in done.stdout.splitlines()}
    return [t for t in TARGETS if t in listed]


def build_targets(source, build, log, configure):
    if configure and not run_logged(["cmake", "-S", source, "-B", build, "-G", "Ninja",
                                     "-DCMAKE_BUILD_TYPE=RelWithDebInfo", *configure], log):
        fail_with_log("configuring %s" % source, log)
    targets = available_targets(build, log)
    if TARGETS[0] not in targets:
        raise CannotRun("%s has no %s target" % (source, TARGETS[0]))
    if not run_logged(["cmake", "--build", build, "--target", *targets], log):
        fail_with_log("building %s" % source, log)
    return {t: os.path.join(build, "bin", t) for t in targets}


def base_build(root, commit):
    """The binaries of `commit`, built once in a temporary worktree and kept by commit id."""
    cached = os.path.join(CACHE_ROOT, commit)
    if os.path.isfile(os.path.join(cached, "complete")):
        print("%s: base %s: using the build in %s" % (PROGRAM, commit[:12], cached), flush=True)
        return {t: os.path.join(cached, "bin", t) for t in TARGETS if os.path.exists(os.path.join(cached, "bin", t))}
    os.makedirs(CACHE_ROOT, exist_ok=True)
    staging = tempfile.mkdtemp(prefix="staging-", dir=CACHE_ROOT)
    source = os.path.join(staging, "src")
    log = os.path.join(staging, "build.log")
    print("%s: base %s: building in a temporary worktree (log %s)" % (PROGRAM, commit[:12], log), flush=True)
    git(root, "worktree", "add", "--detach", "--quiet", source, commit)
    try:
        built = build_targets(source, os.path.join(source, "build"), log,
                              ["-DVARNHOLD_BUILD_TESTS=OFF"])
        os.makedirs(os.path.join(staging, "bin"))
        for target, path in built.items():
            shutil.copy2(path, os.path.join(staging, "bin", target))
        # The converter loads its format readers from beside its own folder (bin/../lib/...).
        modules = os.path.join(source, "build", "lib")
        if os.path.isdir(modules):
            shutil.copytree(modules, os.path.join(staging, "lib"))
    finally:
        subprocess.run(["git", "-C", root, "worktree", "remove", "--force", source], capture_output=True)
        subprocess.run(["git", "-C", root, "worktree", "prune"], capture_output=True)
    open(os.path.join(staging, "complete"), "w").close()
    try:
        os.rename(staging, cached)
    except OSError:  # another run cached the same commit meanwhile
        shutil.rmtree(staging, ignore_errors=True)
    return {t: os.path.join(cached, "bin", t) for t in built}


def work_build(root, log):
    build = os.path.join(root, "build")
    configure = None if os.path.isfile(os.path.join(build, "CMakeCache.txt")) else []
    changes = "with uncommitted changes" if git(root, "status", "--porcelain", "--untracked-files=no") else "clean"
    print("%s: working tree (%s): building %s in %s" % (PROGRAM, changes, " and ".join(TARGETS), build), flush=True)
    return build_targets(root, build, log, configure)


# ---- the runs ---------------------------------------------------------------------------------------

@dataclass
class Run:
    entry: corpus.Entry
    mode: str                  # what the run does, e.g. "monster at 10,20" or "portrait shrink"
    args: list
    results: dict = field(default_factory=dict)  # side -> Result
    may_be_new: bool = False   # of an option REV may lack
    same_as: str = None        # the mode of the same input whose file the working tree's run must write


@dataclass
class Result:
    status: str
    stdout: str
    stderr: str
    folder: str


def modes_for(entry):
    """(mode, converter arguments) of every run of one input: cuts at the corners and past the edges,
    and a shrink, for each kind."""
    modes = []
    for kind, (frame_width, frame_height) in KINDS.items():
        corners = [(0, 0), (10, 20), (99999, 3), (37, 100000)]
        if entry.width and entry.height:
            corners.append((entry.width - frame_width, entry.height - frame_height))
        for x, y in dict.fromkeys(corners):
            modes.append(("%s at %d,%d" % (kind, x, y), ["--kind", kind, "--at", "%d,%d" % (x, y)]))
        modes.append(("%s shrink" % kind, ["--kind", kind, "--shrink"]))
    return modes


def region_modes_for(entry):
    """(mode, converter arguments, mode it stands for or None) of the runs of --region and --fill, for
    each kind: the fill, a small region (enlarged), the middle of the picture, a region of the frame's size
    (the cut at its corner) and the whole picture (the shrink)."""
    modes = []
    width, height = entry.width, entry.height
    for kind, (frame_width, frame_height) in KINDS.items():
        modes.append(("%s fill" % kind, ["--kind", kind, "--fill"], None))
        regions = [((5, 6, 40, 30), None)]
        if width >= 2 and height >= 2:
            regions.append(((width // 4, height // 4, width // 2, height // 2), None))
        if width >= frame_width and height >= frame_height:
            x, y = width - frame_width, height - frame_height
            regions.append(((x, y, frame_width, frame_height), "%s at %d,%d" % (kind, x, y)))
        if width and height:
            regions.append(((0, 0, width, height), "%s shrink" % kind))
        # A picture of the frame's size has one region for the cut and the shrink: the window cuts it.
        for region, same_as in dict(reversed(regions)).items():
            modes.append(("%s region %d,%d,%d,%d" % ((kind,) + region),
                          ["--kind", kind, "--region", "%d,%d,%d,%d" % region], same_as))
    return modes


def colour_modes_for(entry):
    """(mode, converter arguments, mode it stands for or None) of the runs of --colours, for each kind: a
    cut, the shrink and the fill, matched by each way; nearest stands for the run without the option."""
    modes = []
    for kind in KINDS:
        parts = [("at 10,20", ["--at", "10,20"]), ("shrink", ["--shrink"]), ("fill", ["--fill"])]
        for part, arguments in parts:
            for colours in ("nearest", "perceptual", "dithered"):
                same_as = "%s %s" % (kind, part) if colours == "nearest" else None
                modes.append(("%s %s %s" % (kind, part, colours),
                              ["--kind", kind, *arguments, "--colours", colours], same_as))
    return modes


def base_lacks_option(run):
    """Whether REV refused the run's option as unknown (a usage error), so that only the working tree ran it."""
    base = run.results["base"]
    return run.may_be_new and base.status == "exit 2" and "unknown option" in base.stderr


def folder_name(mode):
    return mode.replace(" ", "-").replace(",", "_")


def status_text(returncode):
    return "exit %d" % returncode if returncode >= 0 else "signal %d" % -returncode


def execute(converter, run, side, out_root, registry, corpus_folder):
    folder = os.path.join(out_root, side, run.entry.name, folder_name(run.mode))
    os.makedirs(folder, exist_ok=True)
    env = dict(os.environ, VARNHOLD_REGISTRY=registry, LC_ALL="C")
    command = [converter, *run.args, "--output-dir", folder, "--force", run.entry.path]
    try:
        done = subprocess.run(command, capture_output=True, env=env, timeout=RUN_TIMEOUT_SECONDS)
        status, stdout, stderr = status_text(done.returncode), done.stdout, done.stderr
    except subprocess.TimeoutExpired as timeout:
        status, stdout, stderr = "timed out", timeout.stdout or b"", timeout.stderr or b""

    def text(data):
        # Each side writes into a folder of its own; the inputs are the same files on both sides.
        return data.decode("utf-8", "backslashreplace").replace(folder, "<out>").replace(corpus_folder, "<corpus>")

    return Result(status, text(stdout), text(stderr), folder)


def input_bytes(entry):
    try:
        return os.path.getsize(entry.path)
    except OSError:
        return 0


def run_all(runs, converters, out_root, registries, corpus_folder, jobs):
    """Every run on both sides, the largest inputs first so that they do not finish last."""
    order = sorted(runs, key=lambda r: -input_bytes(r.entry))
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        futures = {pool.submit(execute, converters[side], run, side, out_root, registries[side], corpus_folder):
                   (run, side) for run in order for side in SIDES}
        for future in concurrent.futures.as_completed(futures):
            run, side = futures[future]
            run.results[side] = future.result()


# ---- comparing --------------------------------------------------------------------------------------

def first_difference(a, b):
    """The first line where two texts differ, as (base line, work line)."""
    a_lines, b_lines = a.splitlines(), b.splitlines()
    for i in range(max(len(a_lines), len(b_lines))):
        left = a_lines[i] if i < len(a_lines) else "(no line %d)" % (i + 1)
        right = b_lines[i] if i < len(b_lines) else "(no line %d)" % (i + 1)
        if left != right:
            return left, right
    return a, b  # they differ only in a final newline


def compare_files(base_folder, work_folder):
    """What differs between the files the two runs wrote, as short texts."""
    base_names, work_names = set(os.listdir(base_folder)), set(os.listdir(work_folder))
    notes = []
    for name in sorted(base_names - work_names):
        notes.append("%s written by base only" % name)
    for name in sorted(work_names - base_names):
        notes.append("%s written by the working tree only" % name)
    for name in sorted(base_names & work_names):
        with open(os.path.join(base_folder, name), "rb") as f:
            base = f.read()
        with open(os.path.join(work_folder, name), "rb") as f:
            work = f.read()
        if base == work:
            continue
        differing = sum(1 for x, y in zip(base, work) if x != y) + abs(len(base) - len(work))
        first = next((i for i, (x, y) in enumerate(zip(base, work)) if x != y), min(len(base), len(work)))
        sizes = "" if len(base) == len(work) else ", %d vs %d bytes long" % (len(base), len(work))
        notes.append("%s: %d bytes differ, the first at byte %d%s" % (name, differing, first, sizes))
    return notes


def compare(run, same_as_run=None):
    """(aspect, lines) for everything that differs between the two sides of a run, and between the
    working tree's run and the one it stands for (`same_as_run`)."""
    base, work = run.results["base"], run.results["work"]
    found = []
    if same_as_run is not None:
        other = same_as_run.results["work"]
        notes = ["status: %s vs %s of [%s]" % (work.status, other.status, same_as_run.mode)] \
            if work.status != other.status else []
        notes += ["%s, against [%s]" % (note, same_as_run.mode) for note in compare_files(other.folder, work.folder)]
        if notes:
            found.append(("bytes", notes))
    if base_lacks_option(run):
        if work.status.startswith(("signal", "timed out")):
            found.append(("status", ["status: (base lacks the option) vs %s" % work.status]))
        return found
    if base.status != work.status:
        found.append(("status", ["status: %s vs %s" % (base.status, work.status)]))
    for stream in ("stdout", "stderr"):
        a, b = getattr(base, stream), getattr(work, stream)
        if a != b:
            left, right = first_difference(a, b)
            found.append(("messages", ["%s differs:" % stream, "  base: %s" % left, "  work: %s" % right]))
    notes = compare_files(base.folder, work.folder)
    if notes:
        found.append(("bytes", notes))
    return found


def report_differences(runs):
    """Prints what differs, run by run; returns the number of runs that differ and the count of each
    aspect that does."""
    counts = {"status": 0, "messages": 0, "bytes": 0}
    differing_runs = 0
    by_mode = {(r.entry.name, r.mode): r for r in runs}
    for run in sorted(runs, key=lambda r: (r.entry.name, r.mode)):
        found = compare(run, by_mode.get((run.entry.name, run.same_as)) if run.same_as else None)
        if not found:
            continue
        differing_runs += 1
        for aspect, _ in found:
            counts[aspect] += 1
        lines = [line for _, aspect_lines in found for line in aspect_lines]
        print("DIFF %s [%s] %s" % (run.entry.name, run.mode, lines[0]))
        for line in lines[1:]:
            print("    " + line)
    return differing_runs, counts


# ---- the whole comparison ---------------------------------------------------------------------------

def parse_args(argv):
    parser = argparse.ArgumentParser(prog=PROGRAM, description="Compares the converter's outputs of the working "
                                     "tree with those of REV over a generated corpus.")
    parser.add_argument("--base", default="HEAD", metavar="REV", help="the commit to compare with (HEAD)")
    parser.add_argument("--quick", action="store_true", help="leave out the largest photos")
    parser.add_argument("--keep", metavar="DIR", help="keep the corpus and every run's output in DIR")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 4, help="runs at a time (all cores)")
    return parser.parse_args(argv)


def compare_outputs(args):
    root = git(HERE, "rev-parse", "--show-toplevel")
    try:
        commit = git(root, "rev-parse", "--verify", "--quiet", args.base + "^{commit}")
    except CannotRun:
        raise CannotRun("%s is not a commit here" % args.base)
    short = git(root, "rev-parse", "--short", commit)
    for tool in ("cmake", "ninja"):
        if shutil.which(tool) is None:
            raise CannotRun("%s is needed (tools/setup.sh installs it)" % tool)

    if args.keep:
        workspace = os.path.abspath(args.keep)
        if os.path.exists(workspace) and os.listdir(workspace):
            raise CannotRun("--keep %s: the folder is not empty" % args.keep)
        os.makedirs(workspace, exist_ok=True)
    else:
        workspace = tempfile.mkdtemp(prefix="varnhold-compare-outputs-")
    try:
        base = base_build(root, commit)
        work = work_build(root, os.path.join(workspace, "work-build.log"))
        maker = base.get("make_bench_photo") or work.get("make_bench_photo")
        if maker is None:
            raise CannotRun("neither side has make_bench_photo (configured with VARNHOLD_BUILD_BENCH=OFF?)")

        corpus_folder = os.path.join(workspace, "corpus")
        print("%s: making the corpus in %s" % (PROGRAM, corpus_folder), flush=True)
        bmpsuite = os.path.join(os.path.dirname(root), "shared", "bmpsuite")
        try:
            entries = corpus.generate(corpus_folder, maker, quick=args.quick, bmpsuite=bmpsuite)
        except (OSError, subprocess.CalledProcessError) as error:
            raise CannotRun("making the corpus: %s" % error)

        runs = [Run(entry, mode, list(arguments)) for entry in entries for mode, arguments in modes_for(entry)]
        runs += [Run(entry, mode, list(arguments), may_be_new=True, same_as=same_as)
                 for entry in entries for mode, arguments, same_as in region_modes_for(entry) + colour_modes_for(entry)]
        registries = {side: os.path.join(workspace, "registry-%s.reg" % side) for side in SIDES}
        converters = {"base": base[TARGETS[0]], "work": work[TARGETS[0]]}
        print("%s: %d inputs, %d runs on each side, %d at a time" % (PROGRAM, len(entries), len(runs), args.jobs),
              flush=True)
        run_all(runs, converters, os.path.join(workspace, "runs"), registries, corpus_folder, args.jobs)

        differing_runs, counts = report_differences(runs)
        work_only = [r for r in runs if base_lacks_option(r)]
        if work_only:
            converted = sum(r.results["work"].status == "exit 0" for r in work_only)
            print("%s: note: %d runs of options base lacks (--region, --fill, --colours) went on the working tree alone "
                  "(%d converted, %d refused)" % (PROGRAM, len(work_only), converted, len(work_only) - converted))
        refused = sorted({r.entry.name for r in runs
                          if r.entry.expect == "good" and r.results["base"].status != "exit 0"
                          and not r.may_be_new})  # a region may lie outside a picture
        if refused:  # the corpus (or REV) is at fault
            print("%s: note: base refused %d inputs made to load: %s" % (PROGRAM, len(refused), " ".join(refused)))
        for side, path in registries.items():
            if os.path.exists(path):
                print("%s: note: the %s converter wrote settings to %s" % (PROGRAM, side, path))
        if args.keep:
            print("%s: the corpus and outputs are kept in %s" % (PROGRAM, workspace))
    finally:
        if not args.keep:
            shutil.rmtree(workspace, ignore_errors=True)

    what = "status, messages, bytes" if differing_runs == 0 else \
        "status %d, messages %d, bytes %d" % (counts["status"], counts["messages"], counts["bytes"])
    print("%s: %d runs, %d differences (%s) against %s" % (PROGRAM, len(runs), differing_runs, what, short))
    return 1 if differing_runs else 0


def main(argv):
    args = parse_args(argv)
    try:
        return compare_outputs(args)
    except CannotRun as error:
        print("%s: %s" % (PROGRAM, error), file=sys.stderr)
        return 2
    except KeyboardInterrupt:
        print("%s: interrupted" % PROGRAM, file=sys.stderr)
        return 2
    except Exception:  # a fault of this script must not read as "the outputs differ" (1)
        import traceback
        traceback.print_exc()
        return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
