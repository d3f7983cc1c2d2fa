#!/usr/bin/env bash
# Installs rowprofile from the build into a temporary prefix, as a user would, and checks that
# exactly its files land there and that the installed program, run from elsewhere with a bare
# environment, measures the demo picture as the golden outputs say.
# Usage: install-test.sh BUILD_DIR GOLDEN_DIR DEMO_PICTURE WITH_PAGE(0|1)
set -uo pipefail
build=$1 golden=$2 demo=$3 with_page=$4
prefix=$(mktemp -d)
work=$(mktemp -d)
trap 'rm -rf "$prefix" "$work"' EXIT
failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

# A prefix with a space shows any path that is not quoted on the way.
prefix="$prefix/a prefix"
if ! cmake --install "$build" --prefix "$prefix" --component rowprofile >"$work/install.log" 2>&1; then
  cat "$work/install.log"
  echo "FAIL: cmake --install"
  exit 1
fi

expected="bin/rowprofile
libexec/rowprofile/rowprofile-view
share/bash-completion/completions/rowprofile
share/doc/rowprofile/README.md
share/doc/rowprofile/changelog.gz
share/doc/rowprofile/copyright"
[[ $with_page == 1 ]] && expected+=$'\nshare/man/man1/rowprofile.1'
# The read-me's documents under share/doc/rowprofile/docs are checked by its links below.
got=$(cd "$prefix" && find . -type f -printf '%P\n' | grep -v '^share/doc/rowprofile/docs/' |
  LC_ALL=C sort)
expected=$(LC_ALL=C sort <<<"$expected")
[[ $got == "$expected" ]] || fail "installed files differ:
$(diff <(echo "$expected") <(echo "$got"))"
[[ -x $prefix/bin/rowprofile ]] || fail "bin/rowprofile is not executable"
# Nothing of the build tree may be needed at run time.
if readelf -d "$prefix/bin/rowprofile" | grep -qE 'RPATH|RUNPATH'; then
  fail "bin/rowprofile carries a library search path: $(readelf -d "$prefix/bin/rowprofile" | grep PATH)"
fi
gzip -t "$prefix/share/doc/rowprofile/changelog.gz" || fail "changelog.gz is not gzip"
# Every relative link of the installed read-me leads to an installed file.
doc="$prefix/share/doc/rowprofile"
while IFS= read -r link; do
  target=${link%%#*}
  [[ -z $target || $target == *://* ]] && continue
  [[ -f $doc/$target ]] || fail "README.md links to $target, which is not installed"
done < <(grep -o '](\([^)]*\))' "$doc/README.md" | sed 's/^](\(.*\))$/\1/')

# The installed program on the demo picture, from another folder, with only PATH set.
cp "$demo" "$work/stripes.bmp"
run() { (cd "$work" && env -i PATH=/usr/bin:/bin "$prefix/bin/rowprofile" "$@"); }
cases=(
  "profile|stripes.bmp"
  "probe|--probe stripes.bmp"
  "version|--version"
  "help|--help"
)
for c in "${cases[@]}"; do
  name=${c%%|*}
  read -ra args <<<"${c#*|}"
  out=$(run "${args[@]}"; echo "status $?")
  want=$(cat "$golden/$name.out"; echo "status 0")
  [[ $out == "$want" ]] || fail "rowprofile ${args[*]}: the output differs from $name.out"
done
run --picture pic.png --graph graph.png stripes.bmp >/dev/null || fail "writing the PNG files"
cmp -s "$work/pic.png" "$golden/pictures.pic.png" || fail "--picture differs from pictures.pic.png"
cmp -s "$work/graph.png" "$golden/pictures.graph.png" || fail "--graph differs from pictures.graph.png"
# rowprofile view runs the installed libexec/rowprofile/rowprofile-view.
out=$(run view --help 2>&1) && [[ $out == "rowprofile view: "* ]] ||
  fail "rowprofile view --help gives: $out"

# man finds the installed page through the prefix.
if [[ $with_page == 1 ]]; then
  name=$(MANPATH="$prefix/share/man" MAN_DISABLE_SECCOMP=1 man -w rowprofile 2>&1)
  [[ $name == "$prefix/share/man/man1/rowprofile.1" ]] || fail "man -w rowprofile gives: $name"
fi

[[ $failed -eq 0 ]] && echo "installed and ran: $(wc -l <<<"$got") files under the prefix"
exit $failed
