#!/bin/sh
# check_install.sh BUILD_DIR DESKTOP_FILE_VALIDATE APPSTREAMCLI: installs the build into a folder of its own
# and checks that every file the desktop needs is where a package puts it, and that the desktop's
# validators accept the installed files.
set -u
build=$1 validate_desktop=$2 appstreamcli=$3
prefix=$(mktemp -d "${TMPDIR:-/tmp}/varnhold-install-XXXXXX") || exit 1
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null || { echo "cmake --install failed"; exit 1; }

status=0
for file in \
    bin/varnhold-bmp-convert \
    bin/varnhold-bmp-utility \
    share/varnhold-bmp-utility/varnhold-bmp-utility.HLP \
    share/applications/varnhold-bmp-utility.desktop \
    share/metainfo/example.orvane.VarnholdBmpUtility.metainfo.xml \
    share/icons/hicolor/32x32/apps/varnhold-bmp-utility.png \
    share/icons/hicolor/48x48/apps/varnhold-bmp-utility.png \
    share/icons/hicolor/64x64/apps/varnhold-bmp-utility.png \
    share/icons/hicolor/128x128/apps/varnhold-bmp-utility.png \
    share/varnhold-bmp-utility/screenshots/varnhold-bmp-utility.png; do
    [ -s "$prefix/$file" ] || { echo "not installed: $file"; status=1; }
done
# The help file moved out of the programs' folder; only programs are there.
for file in "$prefix"/bin/*; do
    [ -x "$file" ] || { echo "not a program in bin: ${file#"$prefix"/}"; status=1; }
done

messages=$("$validate_desktop" "$prefix/share/applications/varnhold-bmp-utility.desktop" 2>&1) || status=1
[ -z "$messages" ] || { echo "$messages"; status=1; }
"$appstreamcli" validate --no-net "$prefix"/share/metainfo/*.metainfo.xml || status=1
# The tree as a whole: the metadata's desktop entry and icon are found beside it.
"$appstreamcli" validate-tree --no-net "$prefix" || status=1
exit $status
