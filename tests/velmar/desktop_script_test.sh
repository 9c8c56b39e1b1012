#!/usr/bin/env bash
# scripts/desktop as a new user runs it, a few times over in fresh prefixes
# (the windows of the samples must come up in order every time), and a
# second time on a desktop that is up (which starts nothing new).
# Arguments: the source folder and the folder of the built programs.
set -euo pipefail
source_dir=$1
export VELMAR_BIN_DIR=$2
velmar=$VELMAR_BIN_DIR/velmar
unset DISPLAY
runs=${DESKTOP_SCRIPT_RUNS:-10}

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

count_titled() {
  "$velmar" windows | grep -o "\"title\":\"$1\"" | wc -l
}

for run in $(seq 1 "$runs"); do
  VELMAR_PREFIX=$(mktemp -d /tmp/vds-XXXXXX)
  export VELMAR_PREFIX
  trap '"$velmar" down >/dev/null 2>&1 || true; rm -rf "$VELMAR_PREFIX"' EXIT
  out=$("$source_dir/scripts/desktop" --no-setup 2>&1) || fail "run $run: scripts/desktop failed: $out"
  grep -q "The desktop runs" <<<"$out" || fail "run $run: no 'The desktop runs' in: $out"
  # No host display: the web viewer's address, with its token.
  url=$(grep -o 'http://127\.0\.0\.1:[0-9]*/#[0-9a-f]\{64\}' <<<"$out") || fail "run $run: no web viewer's address in: $out"
  for title in "Editor - notes.txt" "Mail - Inbox" "Zorvank/2"; do
    grep -qx "  $title" <<<"$out" || fail "run $run: $title is not in the list: $out"
    "$velmar" wait window titled "$title" is visible --timeout 1 >/dev/null || fail "run $run: $title is not shown"
  done

  again=$("$source_dir/scripts/desktop" --no-setup 2>&1) || fail "run $run: the second scripts/desktop failed: $again"
  grep -q "already up" <<<"$again" || fail "run $run: the second run did not say the desktop is up: $again"
  grep -qx "  Mail - Inbox" <<<"$again" || fail "run $run: the second run did not list the windows: $again"
  grep -qF "  $url" <<<"$again" || fail "run $run: the second run did not give the running web viewer's address: $again"
  [ "$(count_titled "Mail - Inbox")" = 1 ] || fail "run $run: the second run started another Mail window"
  [ "$(count_titled "Editor - notes.txt")" = 1 ] || fail "run $run: the second run started another Editor window"

  "$velmar" down >/dev/null
  rm -rf "$VELMAR_PREFIX"
  trap - EXIT
done
echo "scripts/desktop: $runs runs, each up in order and left alone by a second run"
