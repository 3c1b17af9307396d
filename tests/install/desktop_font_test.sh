#!/usr/bin/env bash
# The desktop program's texts in Chinese need a font that holds every one of their characters,
# or they show as boxes: some installed font must cover all the CJK characters of the folder that
# holds them (dialog/, beside the dialog's logic).
#   desktop_font_test.sh TEXTS_SOURCE_DIR
set -euo pipefail

texts="$1"
command -v fc-list >/dev/null || { echo "FAIL: fc-list (fontconfig) is missing"; exit 1; }

# The code points of the CJK characters (U+2E80 and above, full-width forms included) in the
# desktop program's sources, as fontconfig's hexadecimal charset list.
chars="$(cat "$texts"/*.h "$texts"/*.cpp | python3 -c '
import sys
text = sys.stdin.buffer.read().decode("utf-8")
print(" ".join(sorted({format(ord(c), "x") for c in text if ord(c) >= 0x2E80})))')"
[ -n "$chars" ] || { echo "FAIL: no CJK characters found in $texts"; exit 1; }

fonts="$(fc-list ":charset=$chars" family)"
if [ -z "$fonts" ]; then
  echo "FAIL: no installed font holds all of U+${chars// /, U+} (scripts/install-deps brings one)"
  exit 1
fi
echo "$(wc -w <<<"$chars") CJK characters; fonts that hold them all:"
echo "$fonts"
