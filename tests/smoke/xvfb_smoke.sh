#!/usr/bin/env bash
# xvfb_smoke.sh PROGRAM SCREENSHOT_DIR
# Starts a virtual X server, runs the dialog program on it, takes a screenshot of its window and checks
# the blue frame around the Portrait template at client point (12, 135); then runs it on a photo far
# larger than the screen, named on its command line, and checks that the window stays on the screen.
set -euo pipefail
program=$1
shots=$2
mkdir -p "$shots"
for tool in Xvfb xwininfo xwd convert; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "skipped: $tool is not installed"
        exit 77
    fi
done

work=$(mktemp -d)
display_number=$((90 + RANDOM % 400))
while [ -e "/tmp/.X11-unix/X$display_number" ] || [ -e "/tmp/.X$display_number-lock" ]; do
    display_number=$((display_number + 1))
done
export DISPLAY=":$display_number"
Xvfb "$DISPLAY" -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
program_pid=
cleanup() {
    [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null || true
    kill "$xvfb_pid" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

for _ in $(seq 50); do
    xwininfo -root >/dev/null 2>&1 && break
    sleep 0.1
done

# The program keeps its settings where the test says, never in the user's own file.
# Waits (up to TENTHS tenths of a second) for the program's window titled TITLE; sets $window.
wait_for_window() {  # wait_for_window TITLE TENTHS
    window=
    for _ in $(seq "$2"); do
        window=$(xwininfo -root -tree 2>/dev/null | awk -v title="\"$1\"" 'index($0, title) {print $1; exit}')
        [ -n "$window" ] && return 0
        kill -0 "$program_pid" 2>/dev/null || { echo "the program ended early:"; cat "$work/program.log"; exit 1; }
        sleep 0.1
    done
    echo "no window titled $1 appeared"
    cat "$work/program.log"
    exit 1
}

VARNHOLD_REGISTRY="$work/registry.reg" QT_QPA_PLATFORM=xcb "$program" >"$work/program.log" 2>&1 &
program_pid=$!

wait_for_window Portrait 100
sleep 1  # let the first paint reach the screen

xwd -silent -id "$window" >"$work/window.xwd"
convert "$work/window.xwd" "$shots/dialog.png"

# Colour of a pixel of the client area, as "r,g,b" (0-255).
pixel() {
    convert "$shots/dialog.png" -format "%[fx:int(255*p{$1,$2}.r)],%[fx:int(255*p{$1,$2}.g)],%[fx:int(255*p{$1,$2}.b)]" info:
}
fail=0
expect() {  # expect X Y COLOUR|not:COLOUR WHAT
    local got
    got=$(pixel "$1" "$2")
    case "$3" in
        not:*) [ "$got" != "${3#not:}" ] || { echo "FAIL: $4 at ($1, $2) is $got"; fail=1; } ;;
        *) [ "$got" = "$3" ] || { echo "FAIL: $4 at ($1, $2) is $got, not $3"; fail=1; } ;;
    esac
}
blue=0,0,255
expect 12 135 "$blue" "the frame's top-left corner"
expect 135 135 "$blue" "the frame's top-right corner"
expect 12 259 "$blue" "the frame's bottom-left corner"
expect 135 259 "$blue" "the frame's bottom-right corner"
expect 70 135 "$blue" "the frame's top edge"
expect 136 135 "not:$blue" "just right of the frame"
expect 12 260 "not:$blue" "just below the frame"
expect 70 190 "not:$blue" "the portrait inside the frame"
[ "$fail" = 0 ] || exit 1
echo "the dialog shows the Portrait template in its blue frame; screenshot: $shots/dialog.png"
kill "$program_pid" 2>/dev/null || true
wait "$program_pid" 2>/dev/null || true

# A 6000 x 4000 photo named on the command line opens into a window inside the 1280 x 1024 screen.
photo="$work/photo.bmp"
convert -size 6000x4000 gradient:orange-navy -type TrueColor "BMP3:$photo"
VARNHOLD_REGISTRY="$work/registry.reg" QT_QPA_PLATFORM=xcb "$program" "$photo" >"$work/program.log" 2>&1 &
program_pid=$!
wait_for_window "$photo" 200
sleep 1
geometry=$(xwininfo -id "$window")
left=$(awk '/Absolute upper-left X/ {print $NF}' <<<"$geometry")
top=$(awk '/Absolute upper-left Y/ {print $NF}' <<<"$geometry")
width=$(awk '/Width:/ {print $NF}' <<<"$geometry")
height=$(awk '/Height:/ {print $NF}' <<<"$geometry")
if [ "$left" -lt 0 ] || [ "$top" -lt 0 ] || [ $((left + width)) -gt 1280 ] || [ $((top + height)) -gt 1024 ]; then
    echo "FAIL: the photo's window ($width x $height at $left,$top) reaches past the 1280 x 1024 screen"
    exit 1
fi
xwd -silent -id "$window" >"$work/photo.xwd"
convert "$work/photo.xwd" "$shots/photo.png"
echo "the 6000 x 4000 photo opens in a $width x $height window on the screen; screenshot: $shots/photo.png"
