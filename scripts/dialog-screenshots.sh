#!/usr/bin/env bash
# Takes the README's pictures of the configuration dialog: every page and the preview,
# from the real program on a generated game, under Xvfb. Run after a build:
#     xvfb-run -a -s "-screen 0 1280x800x24" bash scripts/dialog-screenshots.sh [build dir]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build}"
out="$here/docs/screenshots"
work="$(mktemp -d)"
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/bin"
cp -r "$build/sskvs3" "$build/shaders" "$build/textures" "$work/bin/"
"$build/tools/kvgamegen" --out "$work/home/.kelvaro" >/dev/null
HOME="$work/home" SSKVS3_UNATTENDED=1 ALSOFT_DRIVERS=null "$work/bin/sskvs3" >"$work/log" 2>&1 &
pid=$!
form=""
for _ in $(seq 1 100); do
  form="$(xdotool search --onlyvisible --name '^ $' 2>/dev/null | head -n 1 || true)"
  [ -n "$form" ] && break
  sleep 0.1
done
[ -n "$form" ] || { echo "no dialog appeared"; cat "$work/log"; exit 1; }
sleep 1
eval "$(xdotool getwindowgeometry --shell "$form")"
fx=$X fy=$Y
click() { xdotool mousemove $((fx + $1)) $((fy + $2)) click 1; sleep 0.6; }
shot() { import -window "$form" "$out/$1"; }

shot config_dialog.png
click 28 232                                  # Developer Mode, so Models and Blocks show
click 90 175; shot config_modes.png
click 169 175; shot config_backgrounds.png
click 259 175; shot config_resource_packs.png
click 333 175; shot config_models_page.png
click 160 265                                 # the first texture list, dropped down
import -window root -crop "610x720+$fx+$fy" "$out/config_dropdown.png"
xdotool key Escape; sleep 0.3
click 395 175; shot config_blocks_page.png
click 34 175
click 88 135; xdotool key End Return; sleep 0.5   # the last scene, the title screen
click 538 580                                 # Preview
sleep 3
preview="$(xdotool search --onlyvisible --name '^ $' 2>/dev/null | grep -v "^$form\$" | head -n 1 || true)"
[ -n "$preview" ] && import -window "$preview" "$out/config_preview.png"
echo "pictures in $out"
