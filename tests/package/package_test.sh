#!/usr/bin/env bash
# package_test.sh BUILD_DIR VERSION: makes the package of BUILD_DIR with CPack into a temporary folder,
# then checks what is in it and what its files do once unpacked. Each failed check is printed; the exit
# status is 1 when any failed.
set -uo pipefail
build=$1
version=$2
source "$(dirname "$0")/../common/checks.sh"

if ! (cd "$build" && cpack -G DEB -B "$work/out" > "$work/cpack.log" 2>&1); then
    cat "$work/cpack.log"
    echo "FAILED: cpack -G DEB"
    exit 1
fi
deb=$(ls "$work"/out/*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || { cat "$work/cpack.log"; echo "FAILED: no .deb made"; exit 1; }
arch=$(dpkg --print-architecture)
[ "$(basename "$deb")" = "varnhold-bmp-utility_${version}_${arch}.deb" ] || fail "the package is named $(basename "$deb")"

# The control fields: the version, and dependencies that dpkg-shlibdeps read off the files (the C
# library, Qt for the window, the picture libraries for the format modules), each with a version.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = "varnhold-bmp-utility" ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
depends=$(field Depends)
for library in libc6 libqt6widgets6 libqt6gui6 libjpeg62-turbo libspng0 libwebp7 libgif7 libtiff6 libheif1 liblcms2-2; do
    echo "$depends" | grep -Eq "(^|, )$library \(>= [^)]+\)" || fail "Depends lacks $library with a version: $depends"
done
echo "$depends" | grep -q ';' && fail "Depends holds a ';': $depends"
field Description | grep -q '^ *;' && fail "a line of the description starts with ';' (a CMake list)"

# No maintainer scripts: nothing the package installs needs one (its format modules are private to it,
# so no ldconfig), and without them dpkg -r leaves nothing of it behind.
dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -Eq '(preinst|postinst|prerm|postrm)$' \
    && fail "the package has maintainer scripts: $(dpkg-deb --ctrl-tarfile "$deb" | tar -t | tr '\n' ' ')"

# Every file the issue names, where it names it.
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' > "$work/files"
expected=(
    /usr/bin/varnhold-bmp-convert
    /usr/bin/varnhold-bmp-utility
    /usr/share/varnhold-bmp-utility/varnhold-bmp-utility.HLP
    /usr/share/applications/varnhold-bmp-utility.desktop
    /usr/share/icons/hicolor/32x32/apps/varnhold-bmp-utility.png
    /usr/share/icons/hicolor/48x48/apps/varnhold-bmp-utility.png
    /usr/share/icons/hicolor/64x64/apps/varnhold-bmp-utility.png
    /usr/share/icons/hicolor/128x128/apps/varnhold-bmp-utility.png
    /usr/share/man/man1/varnhold-bmp-convert.1.gz
    /usr/share/man/man1/varnhold-bmp-utility.1.gz
    /usr/share/bash-completion/completions/varnhold-bmp-convert
    "/usr/lib/$(gcc -print-multiarch)/varnhold-bmp-utility/varnhold-format-png.so"
    "/usr/lib/$(gcc -print-multiarch)/varnhold-bmp-utility/varnhold-format-heif.so"
)
for file in "${expected[@]}"; do
    grep -qx "$file" "$work/files" || fail "the package lacks $file"
done
grep -Eqx '/usr/share/metainfo/[^/]+\.metainfo\.xml' "$work/files" || fail "the package has no metainfo file"
# Nothing of the build or the tests.
grep -E 'test_|bench|/tmp/|CMakeFiles|\.a$' "$work/files" && fail "the package holds build or test files"

# Unpacked, its programs run from their folder (the format modules beside them) and its files validate.
root="$work/root"
dpkg-deb -x "$deb" "$root"
[ "$("$root/usr/bin/varnhold-bmp-convert" --version)" = "varnhold-bmp-convert $(echo "$version" | awk -F. '{print $1 "." $2 $3}')" ] \
    || fail "varnhold-bmp-convert --version says: $("$root/usr/bin/varnhold-bmp-convert" --version)"
# A PNG through the unpacked converter, so its format module is found where the package puts it.
python3 - "$work/in.png" <<'PY'
import struct, sys, zlib
width, height = 130, 130
raw = b"".join(b"\0" + b"".join(bytes((x * 2 % 256, y * 2 % 256, 128)) for x in range(width)) for y in range(height))
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")
open(sys.argv[1], "wb").write(png)
PY
HOME="$work" VARNHOLD_REGISTRY="$work/none.reg" "$root/usr/bin/varnhold-bmp-convert" -o "$work/out.bmp" "$work/in.png" \
    > "$work/convert.log" 2>&1 || fail "the unpacked converter did not convert a PNG: $(cat "$work/convert.log")"
[ "$(stat -c %s "$work/out.bmp" 2>/dev/null)" = "16578" ] || fail "the converted PNG is not a 124 x 125 8-bit BMP"

if command -v desktop-file-validate > /dev/null; then
    out=$(desktop-file-validate "$root/usr/share/applications/varnhold-bmp-utility.desktop" 2>&1) \
        || fail "desktop-file-validate: $out"
    [ -z "$out" ] || fail "desktop-file-validate says: $out"
else
    fail "desktop-file-validate is not installed"
fi
if command -v appstreamcli > /dev/null; then
    for metainfo in "$root"/usr/share/metainfo/*.metainfo.xml; do
        out=$(appstreamcli validate --no-net "$metainfo" 2>&1) || fail "appstreamcli validate --no-net: $out"
        grep -q "version=\"$version\"" "$metainfo" || fail "the metainfo has no release $version"
    done
else
    fail "appstreamcli is not installed"
fi
for page in varnhold-bmp-convert varnhold-bmp-utility; do
    text=$(MANWIDTH=100 man -l "$root/usr/share/man/man1/$page.1.gz" 2>&1) || fail "man -l $page.1.gz: $text"
    echo "$text" | grep -q "^NAME" || fail "the manual page of $page shows no NAME section"
done
# The icons are PNG pictures of their sizes.
for size in 32 48 64 128; do
    icon="$root/usr/share/icons/hicolor/${size}x${size}/apps/varnhold-bmp-utility.png"
    python3 - "$icon" "$size" <<'PY' || fail "$icon is not a ${size} x ${size} PNG"
import struct, sys
data = open(sys.argv[1], "rb").read(24)
size = int(sys.argv[2])
sys.exit(0 if data[:8] == b"\x89PNG\r\n\x1a\n" and struct.unpack(">II", data[16:24]) == (size, size) else 1)
PY
done

finish_checks "the package $(basename "$deb") holds $(wc -l < "$work/files") entries; every check passed"
