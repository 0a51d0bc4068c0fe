#!/usr/bin/env bash
# What tagging costs a saving: `brelloq-cli download` of the same singer into a fresh folder
# with tags (the default) and with --no-tags, alternating, whole processes, wall and
# processor time (user + system), from the sample service.
#
#   bench/tagging_bench.sh [SINGER-ID] [ROUNDS] [JOBS]     (default: 20000010 5 3)
#
# The default singer has 200 audio works of 1 MiB each. Before the figures count, the
# tagged files' audio (the bytes after the tag) is checked against the untagged files.
set -euo pipefail
cd "$(dirname "$0")/.."
singer=${1:-20000010}
rounds=${2:-5}
jobs=${3:-3}
build=build

source bench/sample_service.sh

# run NAME ARGS...: one saving into a fresh folder; appends "wall cpu" to $work/NAME.
run() {
    local name=$1
    shift
    rm -rf "$work/$name.dir"
    local TIMEFORMAT='%R %U %S'
    { time "$build"/brelloq-cli download "http://changba.com/u/$singer" --dir "$work/$name.dir" \
        --jobs "$jobs" "${options[@]}" "$@" >/dev/null 2>&1; } 2>"$work/time"
    awk '{printf "%.3f %.3f\n", $1, $2 + $3}' "$work/time" >>"$work/$name"
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
echo "rounds: $rounds; jobs: $jobs; load average: $(cut -d' ' -f1-3 /proc/loadavg)"
for round in $(seq "$rounds"); do
    run tagged
    run untagged --no-tags
done

files=$(find "$work/untagged.dir" -name '*.mp3' | wc -l)
[[ $(find "$work/tagged.dir" -name '*.mp3' | wc -l) -eq $files ]] || {
    echo "the two savings saved different files" >&2
    exit 1
}
for file in "$work/untagged.dir"/*.mp3; do
    tagged="$work/tagged.dir/$(basename "$file")"
    size=$(stat -c %s "$file")
    tail -c "$size" "$tagged" | cmp -s - "$file" || {
        echo "the audio after the tag of $(basename "$file") is not the service's" >&2
        exit 1
    }
    [[ $(head -c 3 "$tagged") == ID3 ]] || {
        echo "$(basename "$tagged") has no tag" >&2
        exit 1
    }
done
for name in tagged untagged; do
    wall=$(cut -d' ' -f1 "$work/$name" | median)
    cpu=$(cut -d' ' -f2 "$work/$name" | median)
    echo "$name: $files files, median wall $wall s, median processor time $cpu s"
done
