#!/usr/bin/env bash
# Shared set-up of ./run and ./test: installs the Debian packages the build needs when they are missing,
# then configures and builds into build/. Source it from the project root.
set -euo pipefail

# What the programs are built from; what making the Debian package adds (CPack's DEB generator reads the
# files' kinds with `file`, their libraries with dpkg-shlibdeps); what the tests and benchmarks use.
VARNHOLD_BUILD_PACKAGES=(g++ cmake ninja-build pkg-config qt6-base-dev
                         libjpeg62-turbo-dev libspng-dev libwebp-dev libgif-dev libtiff-dev libheif-dev liblcms2-dev
                         libexif-dev)
VARNHOLD_PACKAGING_PACKAGES=(dpkg-dev file)
VARNHOLD_TEST_PACKAGES=(libgtest-dev libgmock-dev libbenchmark-dev
                        xvfb xauth x11-utils x11-apps imagemagick python3-pil
                        desktop-file-utils appstream man-db bash-completion)
VARNHOLD_PACKAGES=("${VARNHOLD_BUILD_PACKAGES[@]}" "${VARNHOLD_PACKAGING_PACKAGES[@]}" "${VARNHOLD_TEST_PACKAGES[@]}")

# The packages of the list given (all of them by default) that are not installed.
varnhold_missing_packages() {
    local missing=() p
    local wanted=("$@")
    [ ${#wanted[@]} -eq 0 ] && wanted=("${VARNHOLD_PACKAGES[@]}")
    for p in "${wanted[@]}"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$p")
        fi
    done
    echo "${missing[@]:-}"
}

varnhold_as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Installs those of the list given (all by default) that are missing.
varnhold_install_packages() {
    local missing
    missing=$(varnhold_missing_packages "$@")
    [ -z "$missing" ] && return 0
    if ! command -v apt-get >/dev/null 2>&1; then
        echo "These packages are needed and this system has no apt-get: $missing" >&2
        return 1
    fi
    # Refresh the package lists when there are none, or when they are more than a day old.
    if [ -z "$(find /var/lib/apt/lists -maxdepth 1 -name '*_Packages*' -mtime -1 2>/dev/null | head -n 1)" ]; then
        echo "Updating the package lists (apt-get update)..."
        varnhold_as_root apt-get update -qq
    fi
    echo "Installing: $missing"
    # shellcheck disable=SC2086
    varnhold_as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing
}

varnhold_build() {
    local build_type=${VARNHOLD_BUILD_TYPE:-RelWithDebInfo}
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE="$build_type" "$@"
    cmake --build build --parallel "$(nproc)"
}
