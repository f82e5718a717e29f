#!/usr/bin/env bash
# The converter's bash completion, called as bash calls it: COMP_WORDS, COMP_CWORD, COMP_LINE and
# COMP_POINT set for a command line, COMPREPLY read back.
#
#   completion_test.sh COMPLETION_SCRIPT CONVERTER [BASH_COMPLETION]
#
# With BASH_COMPLETION (bash-completion's own script) sourced first, the completion goes through its
# helpers (_init_completion, _filedir); without it, through plain compgen.
set -u
script=$1
converter=$2
helpers=${3-}

if [[ -n $helpers ]]; then
    # shellcheck disable=SC1090
    source "$helpers" || { echo "cannot source $helpers"; exit 1; }
    declare -F _init_completion > /dev/null || { echo "$helpers defines no _init_completion"; exit 1; }
fi
# shellcheck disable=SC1090
source "$script" || { echo "cannot source $script"; exit 1; }
if [[ -z $helpers ]] && declare -F _init_completion > /dev/null; then
    echo "_init_completion is defined although bash-completion was not sourced"
    exit 1
fi
[[ $(complete -p varnhold-bmp-convert 2> /dev/null) == *"-F _varnhold_bmp_convert"* ]] ||
    { echo "the script does not register _varnhold_bmp_convert for varnhold-bmp-convert"; exit 1; }

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

# complete WORD...: completes the last WORD (empty for a new word) of "varnhold-bmp-convert WORD...",
# split into words as bash splits them (COMP_WORDBREAKS: "--kind=m" is "--kind" "=" "m").
complete_line() {
    local line="varnhold-bmp-convert"
    local word
    for word in "$@"; do line+=" $word"; done
    [[ ${!#} == "" ]] && line+=" "
    COMP_LINE=$line
    COMP_POINT=${#line}
    COMP_WORDS=(varnhold-bmp-convert)
    for word in "$@"; do
        if [[ $word == --?*=* ]]; then
            COMP_WORDS+=("${word%%=*}" "=")
            [[ -n ${word#*=} ]] && COMP_WORDS+=("${word#*=}")
        else
            COMP_WORDS+=("$word")
        fi
    done
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    [[ ${!#} == *= ]] && COMP_CWORD=${#COMP_WORDS[@]} && COMP_WORDS+=("")
    COMPREPLY=()
    _varnhold_bmp_convert 2> /dev/null
    printf '%s\n' "${COMPREPLY[@]}" | LC_ALL=C sort
}

# offered "WORDS": what completing WORDS offers; a trailing space starts a new, empty word.
offered() {
    # shellcheck disable=SC2086
    if [[ $1 == *" " ]]; then complete_line $1 ""; else complete_line $1; fi
}

# expect_exactly "WORDS" "EXPECTED..." : the completion offers exactly these.
expect_exactly() {
    local words=$1
    shift
    local got expected
    got=$(offered "$words")
    expected=$(printf '%s\n' "$@" | LC_ALL=C sort)
    [[ $# -eq 0 ]] && expected=
    [[ $got == "$expected" ]] || fail "'$words': offered [$(echo $got)], expected [$(echo $expected)]"
}

# expect_offers WORDS NAME... / expect_omits WORDS NAME...: these are (are not) among what it offers.
expect_offers() {
    local words=$1 got name
    shift
    got=$(offered "$words")
    for name in "$@"; do
        grep -Fxq -- "$name" <<< "$got" || fail "'$words': $name not offered (offered [$(echo $got)])"
    done
}
expect_omits() {
    local words=$1 got name
    shift
    got=$(offered "$words")
    for name in "$@"; do
        grep -Fxq -- "$name" <<< "$got" && fail "'$words': $name offered"
    done
}

# Options, and the words of --kind and --colours, in both spellings of a value.
expect_exactly "--k" --kind
expect_exactly "--ou" --output --output-dir
expect_exactly "--kind " portrait monster equipment
expect_exactly "-k m" monster
expect_exactly "--kind=" portrait monster equipment
expect_exactly "--kind=e" equipment
expect_exactly "--colours d" dithered
expect_exactly "-c " nearest perceptual dithered
expect_exactly "--colours=p" perceptual
expect_exactly "--shrink --colours n" nearest
# A number has nothing to complete; an option after a value is still an option.
expect_exactly "--jobs "
expect_exactly "--at 1,2 --reg" --region

# Every option --help lists is completed, the short forms too.
help_options=$("$converter" --help | grep -oE '^ +(-[A-Za-z0-9], +)?--[A-Za-z0-9-]+' | grep -oE -- '-[-A-Za-z0-9]+')
[[ $help_options == *--kind* && $help_options == *-k* ]] || fail "no options read from $converter --help"
# shellcheck disable=SC2086
expect_offers "--" $(grep -- '^--' <<< "$help_options")
# shellcheck disable=SC2086
expect_offers "-" $help_options
expect_omits "-" "--nothing"

# Files, in a folder of the test's own: pictures in any case and folders, not other files.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
mkdir pictures "more shots"
touch -- photo.jpg SHOT.PNG Drawing.Tiff scan.heic notes.txt README noextension.bmp.txt "my photo.WebP" \
    -dashed.gif pictures/inside.avif
expect_offers " " photo.jpg SHOT.PNG Drawing.Tiff scan.heic "my photo.WebP" pictures "more shots"
expect_omits " " notes.txt README noextension.bmp.txt
expect_exactly "ph" photo.jpg
expect_exactly "pictures/" pictures/inside.avif
expect_exactly "--kind monster --fill S" SHOT.PNG
expect_exactly "no"
# After --, a word that begins with '-' is a file.
expect_exactly "-- -d" -dashed.gif
expect_exactly "-d" -d
# Folders only after --output-dir and --prefix; any file after --output.
expect_exactly "--output-dir " pictures "more shots"
expect_exactly "-d pic" pictures
expect_exactly "--prefix m" "more shots"
expect_offers "--output " notes.txt README photo.jpg pictures
expect_exactly "-o no" notes.txt noextension.bmp.txt

if ((failures)); then
    echo "$failures failed (${helpers:-without bash-completion})"
    exit 1
fi
echo "all passed (${helpers:-without bash-completion})"
