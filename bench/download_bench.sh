#!/usr/bin/env bash
# Throughput of `brelloq-cli download --jobs 4` against `curl --parallel --parallel-max 4`
# fetching the same audio files, in the same run, alternating, from the sample service.
#
#   bench/download_bench.sh [SINGER-ID] [ROUNDS]
#
# The default singer has 200 audio works of 1 MiB each. brelloq-cli also lists the singer
# and resolves every work (two small requests per file); curl only fetches the audio.
set -euo pipefail
cd "$(dirname "$0")/.."
singer=${1:-20000010}
rounds=${2:-5}
build=build

work=$(mktemp -d)
log=$work/service.log
"$build"/tools/brelloq-sample-service --ca-out "$work/ca.pem" >"$log" 2>&1 &
service=$!
trap 'kill $service 2>/dev/null; wait $service 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do grep -q -- '--cacert' "$log" && break; sleep 0.1; done
mapfile -t connect < <(grep -o -- '--connect-to [^ ]*' "$log" | awk '{print $2}')
options=(--connect-to "${connect[0]}" --connect-to "${connect[1]}" --cacert "$work/ca.pem")

# The audio addresses, as curl will fetch them.
"$build"/brelloq-cli list "http://changba.com/u/$singer" "${options[@]}" 2>/dev/null |
    awk -F'\t' '$3 == "音乐" {print $2}' >"$work/ids"
files=$(wc -l <"$work/ids")
curlArgs=()
while read -r id; do
    address=$("$build"/brelloq-cli resolve "$id" "${options[@]}")
    curlArgs+=(-o "$work/curl/$id.mp3" "$address")
done <"$work/ids"

now() { date +%s.%N; }
brelloqTimes=()
curlTimes=()
for round in $(seq "$rounds"); do
    rm -rf "$work/brelloq" "$work/curl" && mkdir -p "$work/curl"
    start=$(now)
    "$build"/brelloq-cli download "http://changba.com/u/$singer" --dir "$work/brelloq" --jobs 4 \
        "${options[@]}" >/dev/null 2>&1
    brelloqTimes+=("$(awk -v a="$(now)" -v b="$start" 'BEGIN {print a - b}')")

    start=$(now)
    curl -s --no-progress-meter --parallel --parallel-max 4 "${options[@]}" "${curlArgs[@]}"
    curlTimes+=("$(awk -v a="$(now)" -v b="$start" 'BEGIN {print a - b}')")
done
bytes=$(du -sb "$work/curl" | cut -f1)
saved=$(find "$work/brelloq" -name '*.mp3' | wc -l)
if [[ $saved -ne $files || $(du -sb "$work/brelloq" | cut -f1) -lt $bytes ]]; then
    echo "brelloq-cli saved $saved of $files files" >&2
    exit 1
fi
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
b=$(median "${brelloqTimes[@]}")
c=$(median "${curlTimes[@]}")
echo "files: $files audio, $((bytes / 1024 / 1024)) MiB in all; rounds: $rounds"
awk -v b="$b" -v c="$c" -v bytes="$bytes" 'BEGIN {
    printf "brelloq-cli download --jobs 4: median %.3f s (%.1f MiB/s)\n", b, bytes / b / 1048576
    printf "curl --parallel-max 4:         median %.3f s (%.1f MiB/s)\n", c, bytes / c / 1048576
    printf "throughput, brelloq / curl:    %.2f (target at least 0.90)\n", c / b
}'
