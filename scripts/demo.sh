#!/usr/bin/env bash
# Builds the screensaver, generates a sample game installation in a scratch home folder
# (demo-out/home/.kelvaro) with the sample data the scene pictures use in its data
# folder (demo-out/home/sskvs3: a model of a whole block, one block per block texture,
# and the scene to play), lets `sskvs3 /s` play on it for about 8 seconds, takes a
# screenshot of the screen (demo-out/screenshot.png), ends it with a real key release
# and reports how it ended. Then saves one picture per scene at 1280 x 720 into
# demo-out/scenes/ (bench_scenes --screenshots). Runs under Xvfb when there is no display.
# SEED=N picks another sample game; DEMO_SECONDS=N plays longer or shorter; SCENE=NAME
# plays another scene ("Rotating Cube" by default; "Blockfield", "Falling Blocks",
# "Kelvaro Logo", "Title Screen").
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bash "$here/scripts/install-deps.sh"
bash "$here/scripts/build.sh"
build="${BUILD_DIR:-$here/build}"
out="$here/demo-out"

rm -rf "$out/home"
mkdir -p "$out/home"
"$build/tools/kvgamegen" --out "$out/home/.kelvaro" --seed "${SEED:-1}" \
  --data "$out/home/sskvs3" --scene "${SCENE:-Rotating Cube}"
echo "demo: sample game written to $out/home/.kelvaro, its sample data to $out/home/sskvs3"

play() {
  local build="$1" out="$2" seconds="$3"
  rm -f "$out/screenshot.png"
  HOME="$out/home" SSKVS3_UNATTENDED=1 ALSOFT_DRIVERS=null \
    "$build/sskvs3" /s >"$out/sskvs3.log" 2>&1 &
  local pid=$!
  sleep "$seconds"
  import -window root "$out/screenshot.png" || echo "demo: could not take a screenshot"

  local status
  if kill -0 "$pid" 2>/dev/null; then
    # A real key press and release, sent to the screensaver's window when it has one.
    local win
    win="$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -n 1 || true)"
    if [ -n "$win" ]; then
      xdotool windowfocus --sync "$win" 2>/dev/null || true
    fi
    xdotool key space || echo "demo: xdotool could not send the key"
    for _ in $(seq 1 100); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
      echo "demo: sskvs3 did not end on the key release; stopping it"
      kill "$pid" 2>/dev/null || true
    fi
    set +e
    wait "$pid"
    status=$?
    set -e
  else
    set +e
    wait "$pid"
    status=$?
    set -e
    echo "demo: sskvs3 ended by itself before the key was sent"
  fi
  echo "demo: sskvs3 exit status $status (its output is in $out/sskvs3.log)"
  [ -f "$out/screenshot.png" ] && echo "demo: screenshot in $out/screenshot.png"
  return 0
}

seconds="${DEMO_SECONDS:-8}"
if [ -n "${DISPLAY:-}" ]; then
  play "$build" "$out" "$seconds"
else
  xvfb-run -a -s "-screen 0 1280x720x24 -noreset" bash -c "$(declare -f play); play '$build' '$out' '$seconds'"
fi

# One picture per scene, drawn by the real frame procedure on a generated game.
shots() {
  "$1/bench/bench_scenes" --screenshots "$2/scenes" || echo "demo: the scene pictures failed"
}
rm -rf "$out/scenes"
if [ -n "${DISPLAY:-}" ]; then shots "$build" "$out"; else xvfb-run -a -s "-screen 0 1280x720x24 -noreset" bash -c "$(declare -f shots); shots '$build' '$out'"; fi
