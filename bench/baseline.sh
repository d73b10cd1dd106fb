#!/bin/sh
# Runs bench_kernel and bench_projection (2k, 20k and 200k ledgers) and
# prints their figures one benchmark a line, in the form of
# bench/baseline.txt, so that a change can be set beside the figures
# checked in:
#   bench/baseline.sh build > /tmp/now.txt && diff bench/baseline.txt /tmp/now.txt
# Wall times depend on the machine and its other load: compare on the
# machine named in the baseline's head, and run again what moved.
# Environment: BASELINE_SHAPES (default "2k 20k full") picks the ledgers of
# bench_projection; their files are generated once under BASELINE_DIR
# (default /tmp/cindral-baseline), one folder each.
set -eu
bin=${1:-build}/bench/bin
for b in bench_kernel bench_projection; do
  [ -x "$bin/$b" ] || { echo "baseline: no $bin/$b (cmake --build build --target $b cindral-kernel)" >&2; exit 2; }
done

# name, wall and CPU time, then the counters named, from one JSON report
# (one key a line, as the benchmark library writes it).
table() {
  awk -v bench="$1" -v wanted="$2" '
    /"benchmarks": \[/ { inside = 1; next }
    !inside { next }
    /^ *\{ *$/ { split("", v); next }
    /^ *"[A-Za-z_]+": / {
      key = $1; gsub(/[":]/, "", key)
      value = $0; sub(/^ *"[A-Za-z_]+": */, "", value); sub(/,$/, "", value); gsub(/"/, "", value)
      v[key] = value
      next
    }
    /^ *\},? *$/ {
      if (!("name" in v)) next
      if (v["error_occurred"] == "true") {
        printf "%s %s skipped: %s\n", bench, v["name"], v["error_message"]
        split("", v)
        next
      }
      line = sprintf("%s %s %.0f%s cpu=%.0f%s", bench, v["name"], v["real_time"], v["time_unit"], v["cpu_time"], v["time_unit"])
      k = split(wanted, names, " ")
      for (i = 1; i <= k; i++) if (names[i] in v) line = line sprintf(" %s=%.0f", names[i], v[names[i]])
      print line
      split("", v)
    }'
}

echo "# $(grep -m1 'model name' /proc/cpuinfo | sed 's/.*: //'), $(nproc) cores, $(date -u +%Y-%m-%d), commit $(git rev-parse --short HEAD 2>/dev/null || echo '?'), load $(cut -d' ' -f1-3 /proc/loadavg)"
"$bin/bench_kernel" --benchmark_format=json 2>/dev/null | table bench_kernel "peakRssMB stagesRssMB"
for shape in ${BASELINE_SHAPES:-2k 20k full}; do
  CINDRAL_BENCH_SHAPE=$shape CINDRAL_BENCH_DIR="${BASELINE_DIR:-/tmp/cindral-baseline}/$shape" "$bin/bench_projection" --benchmark_format=json 2>/dev/null |
    table "bench_projection[$shape]" "executeMs writeMs processMs peakRssMB"
done
