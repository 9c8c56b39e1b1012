#!/usr/bin/env bash
# Installing the distribution set with INSTALL.EXE, from the options
# dialog's OK to "Installation completed successfully.", beside the bare
# decompressor (the zstd command, one run per file, as UNPACK.EXE runs once
# per file) on the same packed files, in the same run. The installer's
# questions (the existing folder, diskette 2) are answered at once. Prints
# both times and their ratio; the best of ROUNDS rounds of each.
#
#   bench/install_bench.sh [ROUNDS]      (default 3; needs build/ made)
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-3}
velmar=build/bin/velmar
disks=$PWD/build/diskettes
command -v zstd >/dev/null || { echo "install_bench: the zstd command is missing (Debian package zstd)" >&2; exit 1; }

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }

# Waits for a message box whose text holds $1; prints nothing.
wait_box() {
  local until=$(( $(now_ms) + 30000 ))
  until "$velmar" msgbox | grep -q "$1"; do
    [ "$(now_ms)" -lt "$until" ] || { echo "install_bench: no box \"$1\"" >&2; exit 1; }
  done
}

install_once() {
  local prefix
  prefix=$(mktemp -d /tmp/install-bench-XXXXXX)
  export VELMAR_PREFIX=$prefix
  "$velmar" up >/dev/null
  "$velmar" prf system GX_ControlPanel LogoDisplayTime --int 0 >/dev/null
  "$velmar" diskette insert "$disks/DISK1" >/dev/null
  "$velmar" run --cwd 'A:\' 'A:\INSTALL.EXE' >/dev/null
  until "$velmar" windows | grep -q '"id":3060'; do :; done
  # The installer's time, from each key or answer given to the next
  # question shown, twice: with the key's or answer's own command counted
  # in (an upper bound: `velmar answer` returns only once the screen has
  # shown it), and from the moment that command returned (a lower bound:
  # the installer may have begun meanwhile). The diskette change, done while
  # the question is up, is left out of both.
  local upper=0 lower=0 t r
  for step in "key enter|already exists" "answer yes|insert diskette 2" "answer ok|completed successfully"; do
    if [ "${step%%|*}" = "answer ok" ]; then
      "$velmar" diskette eject >/dev/null
      "$velmar" diskette insert "$disks/DISK2" >/dev/null
    fi
    t=$(now_ms)
    # shellcheck disable=SC2086
    "$velmar" ${step%%|*} >/dev/null
    r=$(now_ms)
    wait_box "${step#*|}"
    upper=$(( upper + $(now_ms) - t ))
    lower=$(( lower + $(now_ms) - r ))
  done
  "$velmar" down >/dev/null
  rm -rf "$prefix"
  echo "$upper $lower"
}

zstd_once() {
  local out start end
  out=$(mktemp -d /tmp/install-bench-zstd-XXXXXX)
  start=$(now_ms)
  for f in "$disks"/DISK*/*_; do
    zstd -d -q -f "$f" -o "$out/$(basename "$f")"
  done
  end=$(now_ms)
  rm -rf "$out"
  echo $(( end - start ))
}

best_upper=999999
best_lower=999999
best_zstd=999999
for _ in $(seq "$rounds"); do
  read -r u l < <(install_once)
  [ "$u" -lt "$best_upper" ] && best_upper=$u
  [ "$l" -lt "$best_lower" ] && best_lower=$l
  t=$(zstd_once); [ "$t" -lt "$best_zstd" ] && best_zstd=$t
done
[ "$best_zstd" -gt 0 ] || best_zstd=1
files=$(ls "$disks"/DISK*/*_ | wc -l)
echo "zstd -d on the $files packed files:                 $best_zstd ms"
echo "installer, OK to 4032, answers' commands counted:  $best_upper ms"
echo "installer, OK to 4032, from each answer's return:  $best_lower ms"
awk -v u="$best_upper" -v l="$best_lower" -v b="$best_zstd" \
  'BEGIN { printf "ratio installer / zstd: %.2f to %.2f (goal: at most 1.5)\n", l / b, u / b }'
