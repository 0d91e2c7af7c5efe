#!/usr/bin/env bash
# Fuzzes the picture decoding (tests/fuzz/fuzz_pictures.cpp) with FreeImage itself built
# with the address and undefined-behaviour sanitizers and coverage, so that faults inside
# FreeImage are seen too. A developer's tool only: neither the build nor CI needs it.
#
#   bash scripts/fuzz-pictures.sh [jobs] [seconds]     (defaults: 8 jobs, 3600 s)
#
# Needs clang. FreeImage's source comes from its Debian source package, fetched with a
# private source list into $WORK (default /tmp/sskvs3-fuzz); plugins whose libraries are
# not installed are left as stubs (the program decodes PNG and BMP through FreeImage,
# JPEG and GIF through Qt). New inputs land in $WORK/corpus, faults in $WORK/artifacts.
# Minimise into the kept corpus afterwards with
#   LD_LIBRARY_PATH=$WORK/freeimage/lib $WORK/build/tests/fuzz/fuzz_pictures -merge=1 \
#       tests/fuzz/corpus/pictures $WORK/corpus
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
jobs="${1:-8}"
seconds="${2:-3600}"
work="${WORK:-/tmp/sskvs3-fuzz}"
mkdir -p "$work"

fi_src="$work/freeimage-src"
if [ ! -d "$fi_src/Source" ]; then
  mkdir -p "$work/apt/lists/partial"
  codename="$(. /etc/os-release && echo "$VERSION_CODENAME")"
  printf 'deb-src http://deb.debian.org/debian %s main\n' "$codename" >"$work/apt/sources.list"
  apt_opts=(-o Dir::Etc::SourceList="$work/apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
            -o Dir::State::Lists="$work/apt/lists")
  apt-get "${apt_opts[@]}" update >/dev/null
  (cd "$work" && apt-get "${apt_opts[@]}" source --download-only freeimage >/dev/null)
  (cd "$work" && dpkg-source -x freeimage_*.dsc "$fi_src" >/dev/null)
fi

fi_out="$work/freeimage"
if [ ! -f "$fi_out/lib/libfreeimageplus.so.3" ]; then
  mkdir -p "$fi_out/obj" "$fi_out/lib"
  cat >"$fi_out/stubs.cpp" <<'EOF'
// Plugins whose libraries are not installed: registered by name only, so the format
// numbers stay those of the real library, but they load nothing.
#include "FreeImage.h"
#include "Plugin.h"
#define STUB(NAME)                                                               \
    static const char* DLL_CALLCONV Format##NAME() { return #NAME; }             \
    void DLL_CALLCONV Init##NAME(Plugin* plugin, int) { plugin->format_proc = Format##NAME; }
STUB(TIFF) STUB(G3) STUB(EXR) STUB(J2K) STUB(JP2) STUB(RAW) STUB(WEBP) STUB(JXR)
EOF
  flags=(-g -O1 -fPIC -w -fno-omit-frame-pointer -fsanitize=address,undefined
         -fsanitize-coverage=inline-8bit-counters,pc-table,trace-cmp -DNO_LCMS
         -DDISABLE_PERF_MEASUREMENT -D__ANSI__ -I"$fi_src/Source" -I"$fi_src/Source/Metadata"
         -I"$fi_src/Source/FreeImageToolkit" -I"$fi_src/Wrapper/FreeImagePlus"
         $(pkg-config --cflags libpng))
  core=()
  for f in "$fi_src"/Source/FreeImage/*.c* "$fi_src"/Source/Metadata/*.cpp \
           "$fi_src"/Source/FreeImageToolkit/*.cpp "$fi_out/stubs.cpp"; do
    case "$(basename "$f")" in
      PluginTIFF.cpp|PluginG3.cpp|PluginEXR.cpp|PluginJ2K.cpp|PluginJP2.cpp|PluginRAW.cpp|\
      PluginWebP.cpp|PluginJXR.cpp|J2KHelper.cpp|TIFFLogLuv.cpp|XTIFF.cpp) continue ;;
    esac
    core+=("$f")
  done
  compile() {
    local out="$fi_out/obj/$(basename "$1").o"
    case "$1" in
      *.c) clang "${flags[@]}" -c "$1" -o "$out" ;;
      *) clang++ -std=c++14 "${flags[@]}" -c "$1" -o "$out" ;;
    esac
    echo "$out"
  }
  export -f compile
  export fi_out
  objs=$(printf "%s\n" "${core[@]}" | \
    xargs -P "$(nproc)" -I{} bash -c "$(declare -p flags); compile {}")
  clang++ -shared -Wl,-soname,libfreeimage.so.3 -o "$fi_out/lib/libfreeimage.so.3" $objs \
    $(pkg-config --libs libjpeg libpng zlib)
  plus=$(for f in "$fi_src"/Wrapper/FreeImagePlus/src/*.cpp; do
           [ "$(basename "$f")" = fipWinImage.cpp ] || echo "$f"; done |
         xargs -P "$(nproc)" -I{} bash -c "$(declare -p flags); compile {}")
  clang++ -shared -Wl,-soname,libfreeimageplus.so.3 -o "$fi_out/lib/libfreeimageplus.so.3" \
    $plus -L"$fi_out/lib" -l:libfreeimage.so.3
fi

CC=clang CXX=clang++ cmake -S "$here" -B "$work/build" -G Ninja -DSSKVS3_FUZZ=ON \
  -DSSKVS3_BENCH=OFF >/dev/null
cmake --build "$work/build" --target fuzz_pictures >/dev/null

mkdir -p "$work/corpus" "$work/artifacts"
cp -n "$here"/tests/fuzz/corpus/pictures/* "$work/corpus/" 2>/dev/null || true
export LD_LIBRARY_PATH="$fi_out/lib"
export ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1
export UBSAN_OPTIONS=halt_on_error=0:print_stacktrace=0:report_error_type=1
for i in $(seq 1 "$jobs"); do
  nice -n 10 "$work/build/tests/fuzz/fuzz_pictures" -max_len=65536 -timeout=30 \
    -rss_limit_mb=2560 -malloc_limit_mb=2560 -max_total_time="$seconds" \
    -artifact_prefix="$work/artifacts/" "$work/corpus" >"$work/job$i.log" 2>&1 &
done
wait
echo "faults: $(ls "$work/artifacts" | wc -l) in $work/artifacts"
