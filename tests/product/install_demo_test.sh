#!/usr/bin/env bash
# scripts/install-demo as a new user runs it in a fresh prefix: it says what
# happens at each step, the logo closes by itself, the installer's main
# window comes up, and it ends with the commands for the diskette change.
# Arguments: the source folder and the folder of the built programs.
set -euo pipefail
source_dir=$1
export VELMAR_BIN_DIR=$2
velmar=$VELMAR_BIN_DIR/velmar
unset DISPLAY

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

VELMAR_PREFIX=$(mktemp -d /tmp/vid-XXXXXX)
export VELMAR_PREFIX
trap '"$velmar" down >/dev/null 2>&1 || true; rm -rf "$VELMAR_PREFIX"' EXIT
cd "$source_dir"
out=$(scripts/install-demo --no-setup 2>&1) || fail "scripts/install-demo failed: $out"
for said in "Starting the desktop." "No host display for the viewer" \
            "will close by itself after 5 seconds" "Putting diskette 1" "Starting A:\\INSTALL.EXE" \
            "choose OK to install" "diskette eject" "diskette insert build/diskettes/DISK2" "answer ok"; do
  grep -qF "$said" <<<"$out" || fail "the output does not say '$said': $out"
done
"$velmar" wait window titled "Norvex Zorvank/2 Install" is visible --timeout 1 >/dev/null ||
  fail "the installer's main window is not shown"
[ "$("$velmar" prf system GX_ControlPanel LogoDisplayTime | grep -o '"int":[0-9]*')" = '"int":5000' ] ||
  fail "the logo time was not set for the demo"
echo "scripts/install-demo: every step said, the installer up, the next commands printed"
