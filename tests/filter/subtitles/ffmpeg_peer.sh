#!/usr/bin/env bash
# The subtitle readers against ffmpeg's on the same files: as many entries, the same starts, and
# ends within one frame at 25 fps (frame-numbered ends are the next start less one frame here).
# Usage: ffmpeg_peer.sh LUMETRIX_SUBS FFMPEG FIXTURE_DIR
set -euo pipefail
subs=$1 ffmpeg=$2 fixtures=$3
export PLATFORM_ROOT=$(mktemp -d)/machine
trap 'rm -rf "$(dirname "$PLATFORM_ROOT")"' EXIT
status=0
for file in "$fixtures"/*; do
    ours=$("$subs" dump "$file" --fps 25 | sed -n 's/^{"start":\([0-9-]*\),"end":\([0-9-]*\).*/\1 \2/p')
    theirs=$("$ffmpeg" -nostdin -v error -i "$file" -f srt - |
        sed -n 's/^\([0-9]*\):\([0-9]*\):\([0-9]*\),\([0-9]*\) --> \([0-9]*\):\([0-9]*\):\([0-9]*\),\([0-9]*\).*/\1 \2 \3 \4 \5 \6 \7 \8/p' |
        awk '{ print (($1*60+$2)*60+$3)*1000+$4, (($5*60+$6)*60+$7)*1000+$8 }')
    if ! paste <(echo "$ours") <(echo "$theirs") | awk -v n1="$(echo "$ours" | wc -l)" \
        -v n2="$(echo "$theirs" | wc -l)" '
        n1 != n2 { bad = 1 }
        { if ($1 != $3) bad = 1; d = $2 - $4; if (d < -40 || d > 40) bad = 1 }
        END { exit bad }'; then
        echo "differs from ffmpeg: $(basename "$file")"
        echo "  ours:   $(echo $ours)"
        echo "  ffmpeg: $(echo $theirs)"
        status=1
    fi
done
[ $status -eq 0 ] && echo "ffmpeg peer: all agree"
exit $status
