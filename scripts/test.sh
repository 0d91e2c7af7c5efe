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
  # start (it ends through a call that checks first); tests/lsan.supp names the leaks
  # that belong to system libraries, each with its reason.
  # The sanitizer runtime guesses where a dynamic TLS block (Mesa's LLVM, loaded with
  # the GL driver) begins from a header glibc no longer writes; when the block happens to
  # sit 16 bytes into a page it reads the allocator's own header instead, and the leak
  # check crashes scanning a bogus range at exit. Not tracking dynamic TLS avoids that:
  # only libraries loaded after start have it, and static TLS is still scanned.
  export LSAN_OPTIONS="suppressions=$here/tests/lsan.supp:print_suppressions=0:intercept_tls_get_addr=0"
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
