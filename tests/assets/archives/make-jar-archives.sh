#!/usr/bin/env bash
# Makes the two archives that the archive tests read as the JDK's jar writes them (its
# own ZIP writer, with data descriptors after the items), so the tests need no JDK.
# A developer's tool: run it with a JDK on PATH where the reader's tests want another
# such archive; the test builds the same contents to compare with.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
src="$(mktemp -d)"
trap 'rm -rf "$src"' EXIT
mkdir -p "$src/assets/kelvaro/textures/blocks/Sub" "$src/assets/kelvaro/texts"
# A PNG signature, 300 zero bytes and two high bytes.
{ printf '\211PNG\r\n\032\n'; head -c 300 /dev/zero; printf '\377\376'; } \
  > "$src/assets/kelvaro/textures/blocks/Stone.PNG"
printf 'leaves' > "$src/assets/kelvaro/textures/blocks/Sub/leaves.png"
for ((i = 0; i < 20000; ++i)); do echo "line $i"; done > "$src/assets/kelvaro/texts/splashes.txt"
rm -f "$here/jar-deflated.zip" "$here/jar-stored.zip"
jar cfM "$here/jar-deflated.zip" -C "$src" assets
jar cf0M "$here/jar-stored.zip" -C "$src" assets
