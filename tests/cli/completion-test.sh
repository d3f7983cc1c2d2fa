#!/usr/bin/env bash
# Checks rowprofile's bash completion: a table of command lines, each with the words bash offers
# at its end, run in a folder of a few files against the built program.
# Usage: completion-test.sh ROWPROFILE COMPLETION_FILE   (exit status 77: bash-completion missing)
set -uo pipefail
rowprofile=$1 completion=$2
library=/usr/share/bash-completion/bash_completion
if [[ ! -f $library ]]; then
  echo "skipped: bash-completion is not installed"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin" "$work/pics" "$work/sub dir"
ln -s "$(realpath "$rowprofile")" "$work/bin/rowprofile"
touch "$work/pics/a.bmp" "$work/pics/b.png" "$work/pics/C.PNG" "$work/pics/d.svg" \
  "$work/pics/--odd.bmp" "$work/pics/fitting.txt"
mkdir "$work/pics/shots"

# Prints what bash would offer at the end of the command line $1, one a line, sorted. The words
# are split as bash splits them for a completion: at spaces, and around "=" and ":", which are
# words of their own; a trailing space starts a new, empty word.
complete_line() {
  PATH="$work/bin:$PATH" bash --norc --noprofile -c '
    source "$1" && source "$2" || exit 1
    cd "$3" || exit 1
    line=$4
    read -ra spaced <<<"$line"
    COMP_WORDS=()
    for w in "${spaced[@]}"; do
      while [[ $w =~ ^([^=:]*)([=:]+)(.*)$ ]]; do
        [[ -n ${BASH_REMATCH[1]} ]] && COMP_WORDS+=("${BASH_REMATCH[1]}")
        COMP_WORDS+=("${BASH_REMATCH[2]}")
        w=${BASH_REMATCH[3]}
      done
      [[ -n $w ]] && COMP_WORDS+=("$w")
    done
    [[ $line == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$line COMP_POINT=${#line}
    _rowprofile "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
    printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort' \
    bash "$library" "$completion" "$work/pics" "$1"
}

# Every option --help lists, as the completion of "--".
options=$("$rowprofile" --help | sed -n 's/^  \(-[^ ].*\)$/\1/p' | sed 's/  .*//' |
  tr ', ' '\n\n' | grep '^--' | LC_ALL=C sort)

failed=0
check() {
  local line=$1 want=$2 got
  got=$(complete_line "$line")
  want=$(printf '%s' "$want" | tr ' ' '\n' | LC_ALL=C sort)
  if [[ $got != "$want" ]]; then
    echo "FAIL: '$line' offers:"
    echo "$got" | sed 's/^/    /'
    echo "  and should offer:"
    echo "$want" | sed 's/^/    /'
    failed=1
  fi
}

check "rowprofile --" "$options"
check "rowprofile --pro" "--probe --prominence"
check "rowprofile --probe --r" "--row"
check "rowprofile " "--odd.bmp C.PNG a.bmp b.png d.svg fit fitting.txt shots view"
check "rowprofile a" "a.bmp"
check "rowprofile --probe f" "fitting.txt"       # "fit" is a command only as the first word
check "rowprofile --picture " "C.PNG b.png shots" # FILE.png: PNG files and folders
check "rowprofile --graph=" "C.PNG b.png shots"
check "rowprofile --plot " "d.svg shots"
check "rowprofile --row " ""                      # a number: nothing to offer
check "rowprofile --row=1" ""
check "rowprofile --columns " ""
check "rowprofile --stripes --prominence " ""
check "rowprofile --native --channel " "blue green mean red"
check "rowprofile --channel=g" "green"
check "rowprofile --row 5 " "--odd.bmp C.PNG a.bmp b.png d.svg fitting.txt shots"
check "rowprofile --probe=" ""                    # takes no value
check "rowprofile -- --" "--odd.bmp"              # after --, names only
check "rowprofile fit " "--odd.bmp C.PNG a.bmp b.png d.svg fitting.txt shots"
check "rowprofile fit --" "--help"
check "rowprofile fit a.bmp " ""
check "rowprofile '' " "--odd.bmp C.PNG a.bmp b.png d.svg fitting.txt shots"
check "rowprofile view --p" "--port"              # view's own options
check "rowprofile view --files-from " "--odd.bmp C.PNG a.bmp b.png d.svg fitting.txt shots"
check "rowprofile view --port " ""
check "rowprofile view a.bmp --r" ""

[[ $failed -eq 0 ]] && echo "completion: every case as expected"
exit $failed
