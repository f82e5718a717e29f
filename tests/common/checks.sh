# Sourced by the tests' shell scripts: a temporary folder of the script's own ($work, removed at the end),
# fail to print a failed check and count it, and finish_checks to end with the right status.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
# finish_checks SUMMARY: exits 1 when any check failed, else prints SUMMARY.
finish_checks() {
    if [ "$failures" -ne 0 ]; then
        echo "$failures check(s) failed"
        exit 1
    fi
    echo "$1"
}
