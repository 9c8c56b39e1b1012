#!/usr/bin/env bash
# scripts/setup as a user without root meets it, in a copy of the script
# with stand-ins for the system's commands: a missing package and no sudo
# says how to get it; a sudo that refuses says the user must be allowed to
# use it; a failing install says one line and names its log.
# Argument: the source folder.
set -euo pipefail
source_dir=$1
work=$(mktemp -d /tmp/vss-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tree/scripts" "$work/bin"
cp "$source_dir/scripts/setup" "$work/tree/scripts/setup"

fail() {
  echo "FAILED: $*" >&2
  exit 1
}
stand_in() {  # NAME BODY
  printf '#!/bin/sh\n%s\n' "$2" > "$work/bin/$1"
  chmod +x "$work/bin/$1"
}
stand_in id 'case "$1" in -u) echo 1000 ;; -un) echo alice ;; *) echo "uid=1000(alice)" ;; esac'
stand_in dpkg-query 'exit 1'  # every package is missing

# The stand-ins' folder first, and no sudo anywhere on the way.
no_sudo_path="$work/bin:/usr/bin:/bin"
if [ -x /usr/bin/sudo ] || [ -x /bin/sudo ]; then
  # Where the system has sudo, a folder of the few tools the script needs.
  mkdir -p "$work/nosudo"
  for tool in bash sh cat mkdir tail grep dirname id; do
    t=$(command -v "$tool") && ln -sf "$t" "$work/nosudo/$tool"
  done
  no_sudo_path="$work/bin:$work/nosudo"
fi
out=$(PATH=$no_sudo_path bash "$work/tree/scripts/setup" 2>&1) && fail "setup went on without root or sudo: $out"
grep -q "install sudo" <<<"$out" || fail "no word of installing sudo: $out"
grep -q "adduser alice sudo" <<<"$out" || fail "no word of allowing alice to use sudo: $out"

stand_in sudo '[ "$1" = -v ] && { echo "alice is not in the sudoers file." >&2; exit 1; }; exec "$@"'
out=$(PATH="$work/bin:$PATH" bash "$work/tree/scripts/setup" 2>&1) && fail "setup went on with a sudo that refused: $out"
grep -q "sudo did not let alice act as root" <<<"$out" || fail "a refusing sudo was not explained: $out"

stand_in sudo '[ "$1" = -v ] && exit 0; exec "$@"'
stand_in apt-get 'echo "E: Unable to locate package everything"; exit 100'
out=$(PATH="$work/bin:$PATH" bash "$work/tree/scripts/setup" 2>&1) && fail "setup went on after a failed install: $out"
[ "$(grep -c '^Installing ' <<<"$out")" = 1 ] || fail "the install was not said in one line: $out"
grep -q "The last lines of build/setup.log" <<<"$out" || fail "the log was not named: $out"
grep -q "Unable to locate package" <<<"$out" || fail "the log's end was not shown: $out"
[ -s "$work/tree/build/setup.log" ] || fail "no log was kept"
echo "scripts/setup: without sudo, with a refusing sudo, and a failed install each say what to do"
