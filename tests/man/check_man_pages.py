#!/usr/bin/env python3
"""Checks the manual pages against the programs they describe.

- Every option a program's --help lists has an entry (a .TP tag) in its page, with its short form, if it
  has one, and its value's name in that same entry; and every option the page's entries name is one
  --help lists, so neither can drift from the other. The window's page may also name Qt's own options,
  which the window's --help mentions but does not list.
- The .TH line of each page carries the project's version.
- groff renders each page with every warning on (-ww) and says nothing.
"""
import argparse
import re
import subprocess
import sys

# "  -k, --kind KIND        portrait, ..." or "      --fill             the largest ...": the option
# column of --help, its value in capitals (a long one leaves a single space before the description).
HELP_OPTION = re.compile(r"^\s{2,}(?:(?P<short>-[A-Za-z0-9]),\s+)?(?P<long>--[A-Za-z0-9][A-Za-z0-9-]*)"
                         r"(?:[ =](?P<value>[A-Z][A-Z0-9,]*)(?=\s|$)|(?=\s{2,}|\s*$))")
# An option as roff writes it, every hyphen escaped: \-k, \-\-output\-dir.
ROFF_OPTION = re.compile(r"(?<![\\A-Za-z0-9])((?:\\-){1,2}[A-Za-z0-9](?:[A-Za-z0-9]|\\-(?=[A-Za-z0-9]))*)")


def help_options(program):
    result = subprocess.run([program, "--help"], capture_output=True, text=True, timeout=30)
    if result.returncode != 0:
        sys.exit(f"{program} --help ended with status {result.returncode}: {result.stderr}")
    options = []
    for line in result.stdout.splitlines():
        match = HELP_OPTION.match(line)
        if match:
            options.append((match.group("short"), match.group("long"), match.group("value")))
    return options


def page_entries(page_text):
    """The tag line of every .TP entry in the page, as written (roff escapes kept)."""
    lines = page_text.splitlines()
    return [lines[i + 1] for i, line in enumerate(lines[:-1]) if re.match(r"^\.TP\b", line)]


def options_of_tag(tag):
    return {option.replace("\\-", "-") for option in ROFF_OPTION.findall(tag)}


def check_options(page_path, options, also_allowed=()):
    failures = []
    with open(page_path, encoding="utf-8") as page:
        text = page.read()
    entries = page_entries(text)
    listed = set(also_allowed)
    for short, long, value in options:
        listed.update(filter(None, (short, long)))
        entry = next((tag for tag in entries if long in options_of_tag(tag)), None)
        if entry is None:
            failures.append(f"{page_path}: no entry for {long} (its tag would name \\-\\-{long[2:]})")
            continue
        if short and short not in options_of_tag(entry):
            failures.append(f"{page_path}: the entry of {long} does not name its short form {short}: {entry}")
        if value and value not in entry:
            failures.append(f"{page_path}: the entry of {long} does not name its value {value}: {entry}")
    for tag in entries:
        for option in sorted(options_of_tag(tag) - listed):
            if option != "--":
                failures.append(f"{page_path}: the entry '{tag}' names {option}, which --help does not list")
    return failures


def check_page(page_path, groff, version):
    failures = []
    with open(page_path, encoding="utf-8") as page:
        title = next((line for line in page if line.startswith(".TH ")), "")
    if not re.search(r"(?<![0-9.])" + re.escape(version) + r"(?![0-9.])", title):
        failures.append(f"{page_path}: the .TH line does not carry version {version}: {title.strip()}")
    result = subprocess.run([groff, "-man", "-Tutf8", "-ww", "-z", page_path], capture_output=True, text=True,
                            timeout=30)
    if result.returncode != 0 or result.stderr.strip():
        failures.append(f"{page_path}: groff -man -ww (status {result.returncode}):\n{result.stderr}")
    return failures


# Qt's options, which the window takes and its page describes, but its --help only mentions.
QT_OPTIONS = ("-platform", "-display")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", nargs=2, action="append", metavar=("PROGRAM", "PAGE"), required=True,
                        help="a program and its page, whose options are checked against its --help")
    parser.add_argument("--groff", default="groff")
    parser.add_argument("--version", required=True)
    arguments = parser.parse_args()

    failures = []
    checked = []
    for program, page in arguments.program:
        options = help_options(program)
        # The help always lists itself; without it the help's layout has changed and nothing is checked.
        if ("-h", "--help", None) not in options:
            sys.exit(f"the options of '{program} --help' could not be read (found {options})")
        failures += check_options(page, options, QT_OPTIONS if page.endswith("varnhold-bmp-utility.1") else ())
        failures += check_page(page, arguments.groff, arguments.version)
        checked.append(f"{len(options)} options of {program} --help in {page}")
    for failure in failures:
        print(failure)
    print("; ".join(checked) + "; every page rendered")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
