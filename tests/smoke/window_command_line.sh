#!/usr/bin/env bash
# window_command_line.sh PROGRAM VERSION_TEXT: the window program's --help, --version and display checks,
# each in an environment without any display variable.
set -uo pipefail
program=$1
version=$2
source "$(dirname "$0")/../common/checks.sh"
home=$work
bare() { env -i PATH="$PATH" HOME="$home" XDG_RUNTIME_DIR="$home" VARNHOLD_REGISTRY="$home/settings.reg" "$@"; }

out=$(bare "$program" --version 2>&1); status=$?
[ "$status" -eq 0 ] && [ "$out" = "varnhold-bmp-utility $version" ] || fail "--version: status $status, said '$out'"
out=$(bare "$program" --help 2>&1); status=$?
[ "$status" -eq 0 ] && echo "$out" | grep -q '^Usage: varnhold-bmp-utility \[FILE\]' || fail "--help: status $status, said '$out'"
echo "$out" | grep -q -- '--version' || fail "--help does not name --version"
# -h after -- is a file's name, not the option: the window is asked for, and there is no display.
out=$(bare "$program" -- --help 2>&1); status=$?
[ "$status" -eq 1 ] && echo "$out" | grep -q 'cannot open the display' || fail "-- --help: status $status, said '$out'"
out=$(bare "$program" 2>&1); status=$?
[ "$status" -eq 1 ] && [ "$out" = "varnhold-bmp-utility: cannot open the display" ] || fail "no display: status $status, said '$out'"
# Qt's -platform names the display itself: the window starts (and is still running when stopped).
bare timeout 3 "$program" -platform offscreen > "$home/platform.log" 2>&1; status=$?
[ "$status" -eq 124 ] || fail "-platform offscreen: ended with status $status: $(cat "$home/platform.log")"

finish_checks "every check passed"
