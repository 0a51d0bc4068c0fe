#!/usr/bin/env bash
# Throughput of `brelloq-cli download --jobs N` against curl fetching the same audio files
# N at a time (`--parallel --parallel-max N`; one after another for N = 1), in the same run,
# alternating, from the sample service.
#
#   bench/download_bench.sh [SINGER-ID] [ROUNDS] [JOBS...]     (default: 20000010 5 1 4 8)
#
# The default singer has 200 audio works of 1 MiB each. brelloq-cli also lists the singer
# and resolves every work (two small requests per file); curl only fetches the audio.
# Before the figures count, every file brelloq-cli saved is compared with curl's (saved with
# --no-tags, so that the bytes are the service's; bench/tagging_bench.sh measures the tags).
set -euo pipefail
cd "$(dirname "$0")/.."
singer=${1:-20000010}
rounds=${2:-5}
shift 2 || true
jobsList=("$@")
((${#jobsList[@]})) || jobsList=(1 4 8)
build=build

source bench/sample_service.sh

# The audio addresses, as curl will fetch them, under the names brelloq-cli gives them.
"$build"/brelloq-cli list "http://changba.com/u/$singer" "${options[@]}" 2>/dev/null |
    awk -F'\t' '$3 == "音乐" {print $2}' >"$work/ids"
files=$(wc -l <"$work/ids")
curlArgs=()
while read -r id; do
    address=$("$build"/brelloq-cli resolve "$id" "${options[@]}")
    curlArgs+=(-o "$work/curl/$id.mp3" "$address")
done <"$work/ids"

median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
echo "files: $files audio; rounds: $rounds; load average: $(cut -d' ' -f1-3 /proc/loadavg)"
for jobs in "${jobsList[@]}"; do
    parallel=(--parallel --parallel-max "$jobs")
    ((jobs == 1)) && parallel=()
    brelloqTimes=()
    curlTimes=()
    for round in $(seq "$rounds"); do
        rm -rf "$work/brelloq" "$work/curl" && mkdir -p "$work/curl"
        start=$EPOCHREALTIME
        "$build"/brelloq-cli download "http://changba.com/u/$singer" --dir "$work/brelloq" \
            --jobs "$jobs" --no-tags "${options[@]}" >/dev/null 2>&1
        brelloqTimes+=("$(awk -v a="$EPOCHREALTIME" -v b="$start" 'BEGIN {print a - b}')")

        start=$EPOCHREALTIME
        curl -s --no-progress-meter "${parallel[@]}" "${options[@]}" "${curlArgs[@]}"
        curlTimes+=("$(awk -v a="$EPOCHREALTIME" -v b="$start" 'BEGIN {print a - b}')")
    done
    bytes=$(du -sb "$work/curl" | cut -f1)
    saved=$(find "$work/brelloq" -name '*.mp3' | wc -l)
    ours=$(cd "$work/brelloq" && md5sum -- *.mp3 | cut -d' ' -f1 | sort)
    theirs=$(cd "$work/curl" && md5sum -- *.mp3 | cut -d' ' -f1 | sort)
    if [[ $saved -ne $files || "$ours" != "$theirs" ]]; then
        echo "brelloq-cli saved $saved of $files files, or other bytes than curl" >&2
        exit 1
    fi
    b=$(median "${brelloqTimes[@]}")
    c=$(median "${curlTimes[@]}")
    awk -v j="$jobs" -v b="$b" -v c="$c" -v bytes="$bytes" 'BEGIN {
        printf "--jobs %d: brelloq-cli median %.3f s (%.1f MiB/s), curl median %.3f s (%.1f MiB/s); throughput brelloq / curl %.2f\n",
            j, b, bytes / b / 1048576, c, bytes / c / 1048576, c / b
    }'
done
