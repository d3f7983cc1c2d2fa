#!/usr/bin/env bash
# Checks rowprofile's manual page as made by the build: groff (through man) and mandoc find
# nothing wrong in it, it has the sections a reader looks for, in order, and its OPTIONS are
# exactly the options the program's --help lists, each written as --help writes it (names,
# then the value's name), so that an option added to the program and not to the page fails here.
# Usage: manpage-test.sh ROWPROFILE PAGE   (PAGE "-": the build made no page, and the test is
# skipped with exit status 77)
set -uo pipefail
rowprofile=$1 page=$2
if [[ $page == - ]]; then
  echo "skipped: the build made no manual page (scdoc was missing when it was configured)"
  exit 77
fi
[[ -f $page ]] || { echo "FAIL: no manual page at $page"; exit 1; }
export LC_ALL=C.UTF-8 MANWIDTH=200 MAN_DISABLE_SECCOMP=1
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

# Lint. Both formatters drop the empty paragraphs scdoc writes around headings, so mandoc's
# notes about those are left out; anything else it or groff says is a fault.
warnings=$(man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
[[ -z $warnings ]] || fail "man --warnings: $warnings"
if command -v mandoc >/dev/null; then
  warnings=$(mandoc -T lint -W warning "$page" 2>&1 |
    grep -v -E 'WARNING: skipping paragraph macro: (PP empty|PP after SH)$')
  [[ -z $warnings ]] || fail "mandoc -T lint: $warnings"
else
  echo "note: mandoc is not installed; the page was linted by groff only"
fi

text=$(man -E UTF-8 -l "$page" 2>/dev/null | col -bx)
[[ -n $text ]] || fail "man shows nothing of $page"

# The sections, in this order (others may come between them).
sections=$(grep -E '^[A-Z][A-Z ]*$' <<<"$text")
expected=(NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" EXAMPLES FILES "SEE ALSO")
rest=$sections
for s in "${expected[@]}"; do
  if ! grep -qx "$s" <<<"$rest"; then
    fail "no section $s after the ones before it (sections: $(tr '\n' ',' <<<"$sections"))"
    continue
  fi
  rest=$(sed -n "/^$s\$/,\$p" <<<"$rest" | tail -n +2)
done
grep -q '^       rowprofile - ' <<<"$text" || fail "NAME is not 'rowprofile - what it does'"

# Each option as --help lists it: "  -h, --help    print ..." or "  --row Y    sample ...", the
# option before the first two spaces; a long one stands alone on its line.
help=$("$rowprofile" --help) || fail "rowprofile --help failed"
from_help=$(sed -n 's/^  \(-[^ ].*\)$/\1/p' <<<"$help" | sed 's/  .*//; s/^\(-[A-Za-z0-9]\), */\1, /' | sort)
[[ -n $from_help ]] || fail "no option found in rowprofile --help"
# Each entry of OPTIONS: a line indented by 7 that begins with "-", its text indented further on
# the next line (a paragraph that begins with an option name goes on at the same indent).
from_page=$(awk '/^OPTIONS$/ { on = 1; next }
  on && /^[A-Z]/ { exit }
  on { if (prev ~ /^       -/ && /^        /) print substr(prev, 8); prev = $0 }' <<<"$text" | sort)

missing=$(comm -23 <(echo "$from_help") <(echo "$from_page"))
[[ -z $missing ]] || fail "options in --help without an entry in OPTIONS, as --help writes them:
$missing"
extra=$(comm -13 <(echo "$from_help") <(echo "$from_page"))
[[ -z $extra ]] || fail "entries in OPTIONS that --help does not list so:
$extra"

[[ $failed -eq 0 ]] && echo "rowprofile.1: $(wc -l <<<"$from_help") options, all on the page"
exit $failed
