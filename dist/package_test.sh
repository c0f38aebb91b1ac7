#!/usr/bin/env bash
# The Debian package as users get it, without installing it on this machine:
# builds the package with CPack, extracts it into a temporary root and runs
# each program from there offscreen for users whose HOME and XDG_DATA_HOME
# are temporary folders. Checks that every program starts, that it makes the
# user's folder with links for the read-only content and copies of the
# written files, that a visit and a saved calculation land in that folder
# (on an X server, when xvfb-run is there), that nothing is written under
# the extracted root, that a second user gets a folder of their own, and
# that a newer template adds its new package and keeps the user's History.DB
# byte for byte.
#
#   package_test.sh <CPackConfig.cmake> <program>...
set -euo pipefail
config=$1
shift
programs=("$@")
suite=engineering-reference-suite
export QT_QPA_PLATFORM=offscreen

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# CPack archives the non-ASCII folder names (字典) only in a UTF-8 locale.
LC_ALL=C.UTF-8 cpack --config "$config" -G DEB -B "$work/pkg" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack"; }
deb=$(ls "$work"/pkg/${suite}_*.deb)
dpkg-deb -x "$deb" "$work/root"
root=$work/root
templ=$root/usr/share/$suite
[ -f "$templ/database/vtree.DB" ] && [ -f "$templ/bkdata/ii1.dat" ] || fail "the package holds no application folder template"

# What the extracted root holds, to compare after the programs ran.
snapshot() { (cd "$root" && find . -printf '%p %y %s %T@ %l\n' | sort); }
snapshot >"$work/root.before"

# Runs a program as the user with the given HOME (and XDG_DATA_HOME when
# given) for a few seconds: it must still be running when it is ended.
run() {
  local prog=$1 home=$2 xdg=${3:-}
  mkdir -p "$home" "$home.run"
  chmod 700 "$home.run"
  local status=0
  if [ -n "$xdg" ]; then
    env HOME="$home" XDG_DATA_HOME="$xdg" XDG_RUNTIME_DIR="$home.run" \
      timeout -s TERM 6 "$root/usr/bin/$prog" >"$work/$prog.log" 2>&1 || status=$?
  else
    env -u XDG_DATA_HOME HOME="$home" XDG_RUNTIME_DIR="$home.run" \
      timeout -s TERM 6 "$root/usr/bin/$prog" >"$work/$prog.log" 2>&1 || status=$?
  fi
  [ "$status" = 124 ] || { cat "$work/$prog.log"; fail "$prog ended by itself (status $status) instead of running"; }
}

# Every program starts for the first user, each from its command in bin/.
u1=$work/u1
folder1=$u1/data/$suite
for p in "${programs[@]}"; do
  [ -L "$root/usr/bin/$p" ] || fail "no command $p"
  run "$p" "$u1" "$u1/data"
  [ -d "$folder1" ] || fail "$p made no folder $folder1"
done

# Read-only content is linked into the installed template, written files
# are the user's own copies.
for f in bkdata/ii1.dat database/vtree.DB Gontra/data/平键.db 字典/ini/A.txt Cover/C00.bmp title.txt; do
  [ -L "$folder1/$f" ] || fail "$f is not a link"
  [ "$(readlink "$folder1/$f")" = "$templ/$f" ] || fail "$f links to $(readlink "$folder1/$f")"
done
for f in brevar Gontra/calvex 字典/lexdor; do
  [ -L "$folder1/$f" ] && [ -x "$folder1/$f" ] || fail "program $f is not linked into the folder"
done
for f in database/History.DB database/ibook.db Gontra/data/工程.db cx_jg.rst; do
  [ -f "$folder1/$f" ] && [ ! -L "$folder1/$f" ] || fail "$f is not a copy of the user's own"
done
for d in Gontra/temp Gontra/user UserData; do
  [ -d "$folder1/$d" ] && [ ! -L "$folder1/$d" ] || fail "$d is not a folder of the user's own"
done
# Only the written files take room: the combination formulas' step tables
# are the largest.
size=$(du -s --block-size=1K "$folder1" | cut -f1)
whole=$(du -s --block-size=1K "$templ" | cut -f1)
[ "$size" -lt $((whole / 5)) ] || fail "the user's folder takes ${size} KB of the template's ${whole} KB"

# A visit and a saved calculation land in the user's folder: brevar and
# calvex on an X server of their own (xvfb-run, openbox, xdotool). brevar:
# the tree's first book opened and its first chapter clicked. calvex: the
# expression x*2 typed in 自定义 mode, x=21, evaluated and saved ("No" to
# keeping it as a formula, then OK). Places are within each window.
if command -v xvfb-run >/dev/null && command -v openbox >/dev/null && command -v xdotool >/dev/null; then
  cat >"$work/desktop.sh" <<'DESKTOP'
set -eu
openbox >/dev/null 2>&1 &
wm=$!
window() { timeout 30 xdotool search --sync --onlyvisible --class "$1" | head -n 1; }
"$BIN/brevar" >"$LOG.brevar" 2>&1 &
prog=$!
win=$(window brevar)
[ -n "$win" ] || { echo "no brevar window" >>"$LOG"; exit 1; }
sleep 3
xdotool mousemove --window "$win" 12 108 click 1 sleep 1 mousemove --window "$win" 110 128 click 1
sleep 3
kill "$prog"
wait "$prog" || true
"$BIN/calvex" >"$LOG.calvex" 2>&1 &
prog=$!
win=$(window Zentorix)
[ -n "$win" ] || { echo "no calvex window" >>"$LOG"; exit 1; }
sleep 3
xdotool mousemove --window "$win" 528 542 click 1 sleep 0.5 mousemove --window "$win" 261 570 click 1 sleep 0.3 type 'x*2'
xdotool mousemove --window "$win" 758 508 click 1 sleep 1 mousemove --window "$win" 242 415 click 1 sleep 0.3 type 21
xdotool key Return sleep 0.3 mousemove --window "$win" 758 508 click 1 sleep 1
xdotool mousemove --window "$win" 691 548 click 1 sleep 1.5 key Escape sleep 1.5 key Return sleep 1
if [ -n "${SHOT:-}" ]; then import -window root "$SHOT"; fi
kill "$prog" "$wm"
wait "$prog" || true
DESKTOP
  env -u QT_QPA_PLATFORM HOME="$u1" XDG_DATA_HOME="$u1/data" XDG_RUNTIME_DIR="$u1.run" BIN="$root/usr/bin" \
    LOG="$work/desktop.log" SHOT=${PACKAGE_TEST_SHOT:-} \
    xvfb-run -a -s "-screen 0 1280x1024x24" bash "$work/desktop.sh" || { cat "$work"/desktop.log*; fail "the desktop run failed"; }
  # What each wrote, GBK as the files hold it: the visited chapter's name,
  # the saved calculation's formula line.
  printf '钢铁材料' | iconv -f UTF-8 -t GBK >"$work/visited"
  printf '计算公式：x*2' | iconv -f UTF-8 -t GBK >"$work/saved"
  LC_ALL=C grep -qF -f "$work/visited" "$folder1/database/History.DB" || fail "the visit did not reach the user's History.DB"
  ! LC_ALL=C grep -qF -f "$work/visited" "$templ/database/History.DB" || fail "the visit reached the installed History.DB"
  LC_ALL=C grep -rqF -f "$work/saved" "$folder1/Gontra/temp" || fail "the calculation was not saved in the user's Gontra/temp"
  ! LC_ALL=C grep -rqF -f "$work/saved" "$templ/Gontra/temp" || fail "the calculation was saved in the installed template"
  echo "a visit and a saved calculation reached the user's folder"
else
  echo "no xvfb-run, openbox or xdotool: the visit and the calculation are not tried"
fi

# Nothing under the extracted root changed.
snapshot >"$work/root.after"
diff "$work/root.before" "$work/root.after" || fail "the programs wrote under the installed root"

# A second user, with XDG_DATA_HOME unset: a folder of their own under
# ~/.local/share, and the first user's history untouched.
cp "$folder1/database/History.DB" "$work/history1"
u2=$work/u2
run brevar "$u2"
folder2=$u2/.local/share/$suite
[ -f "$folder2/database/History.DB" ] && [ ! -L "$folder2/database/History.DB" ] || fail "second user has no history of their own"
cmp -s "$work/history1" "$folder1/database/History.DB" || fail "the second user changed the first user's history"

# An upgrade: a newer template with one more package and a different empty
# history. The user's History.DB stays byte for byte, the package arrives.
printf 'user history' >>"$folder1/database/History.DB"
cp "$folder1/database/History.DB" "$work/history1"
cp "$templ/bkdata/ii1.dat" "$templ/bkdata/ii9.dat"
printf 'newer' >>"$templ/database/History.DB"
run lexdor "$u1" "$u1/data"
[ -L "$folder1/bkdata/ii9.dat" ] || fail "the new package was not linked"
cmp -s "$work/history1" "$folder1/database/History.DB" || fail "the upgrade changed the user's History.DB"
echo "package test passed: ${programs[*]}; user folder ${size} KB, template ${whole} KB"
