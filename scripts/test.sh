#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test under a virtual X server.
# SSKVS3_SANITIZE=1 builds the tests with the address and undefined-behaviour sanitizers.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bash "$here/scripts/install-deps.sh"
args=()
if [ "${SSKVS3_SANITIZE:-0}" = 1 ]; then
  export BUILD_DIR="${BUILD_DIR:-$here/build-asan}"
  args+=(-DSSKVS3_SANITIZE=ON -DSSKVS3_BENCH=OFF)
  # The leak check runs in the test executables and in every run of the program they
  # start (it ends through a call that checks first); each sanitized executable carries
  # its own suppressions and options, from src/platform/lsan.supp.
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
fi
bash "$here/scripts/build.sh" "${args[@]}"
build="${BUILD_DIR:-$here/build}"
export SSKVS3_UNATTENDED=1 ALSOFT_DRIVERS=null
cd "$build"
run() { ctest --output-on-failure --parallel "$(nproc)" --timeout 600 "$@"; }
if [ -n "${DISPLAY:-}" ] && [ "${SSKVS3_OWN_XVFB:-1}" != 1 ]; then
  run
else
  # -noreset: an X server resets whenever its last client leaves, and a client that
  # connects meanwhile is dropped ("could not connect to display"); the tests that use
  # this shared server start programs one after another.
  xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp -noreset" bash -c "$(declare -f run); run"
fi
