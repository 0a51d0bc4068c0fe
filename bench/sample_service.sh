# Sourced by the benchmarks: starts "$build"'s sample service in the background with a fresh
# folder $work (both gone when the script exits), and sets `options` to the options that
# point brelloq-cli and curl at it.
work=$(mktemp -d)
log=$work/service.log
"$build"/tools/brelloq-sample-service --ca-out "$work/ca.pem" >"$log" 2>&1 &
service=$!
trap 'kill $service 2>/dev/null; wait $service 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do grep -q -- '--cacert' "$log" && break; sleep 0.1; done
mapfile -t connect < <(grep -o -- '--connect-to [^ ]*' "$log" | awk '{print $2}')
options=(--connect-to "${connect[0]}" --connect-to "${connect[1]}" --cacert "$work/ca.pem")
