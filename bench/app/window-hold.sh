#!/usr/bin/env bash
# How long the real corvane window's thread is held while it follows a running test on a slow server
# (every answer 150 ms late) with a large laboratory (10 000 more tests).
#   window-hold.sh CORVANE TAVRIN_DEMO DRIVER_SO [RUNS] [WORK_DIR]
# DRIVER_SO is libcorvane_window_hold_driver.so; it is preloaded into CORVANE, which runs unmodified
# under Xvfb, RUNS times (default 2) against one demo server. Each run prints its figures; with more
# than one run the medians and ranges follow. The runs' logs and screenshots stay in WORK_DIR
# (default: a new temporary folder). CORVANE_HOLD_SECONDS sets the length of a run (default 60).
set -euo pipefail

usage="usage: window-hold.sh CORVANE TAVRIN_DEMO DRIVER_SO [RUNS] [WORK_DIR]
Runs CORVANE with DRIVER_SO preloaded under Xvfb, RUNS times (2), against a demo server that answers
150 ms late with 10 000 more tests; prints how long the window's thread was held."
for arg in "$@"; do
  if [ "$arg" = --help ] || [ "$arg" = -h ]; then
    echo "$usage"
    exit 0
  fi
done
if [ $# -lt 3 ]; then
  echo "$usage" >&2
  exit 2
fi
corvane="$(realpath "$1")"
demo="$(realpath "$2")"
driver="$(realpath "$3")"
runs="${4:-2}"
work="${5:-$(mktemp -d -t corvane-window-hold.XXXXXX)}"
delay_ms=150
seed_tests=10000

if ! command -v xvfb-run >/dev/null; then
  echo "xvfb-run is missing (scripts/setup installs it)" >&2
  exit 1
fi

mkdir -p "$work"
work="$(realpath "$work")"
rm -rf "$work/data"
mkdir -p "$work/data"

password="Seed-pass-$$-$RANDOM"
source "$(dirname "$(realpath "$0")")/../../tests/e2e/demo-server.sh"
start_demo "$demo" "$work/tavrin-demo.log" 120 "" "$password" --data "$work/data" \
  --delay-ms "$delay_ms" --seed-tests "$seed_tests"
url="$demo_url"

echo "corvane:     $corvane"
echo "tavrin-demo: $url, every answer ${delay_ms} ms late, ${seed_tests} more tests"
failed=0
for run in $(seq 1 "$runs"); do
  dir="$work/run-$run"
  rm -rf "$dir"
  mkdir -p "$dir/config/VORN" "$dir/tmp" "$dir/runtime" "$dir/screens"
  chmod 700 "$dir/runtime"
  printf '[Server]\nUrl=%s\nUser=\n' "$url" >"$dir/config/VORN/Corvane.ini"
  status=0
  (cd "$dir" && timeout 600 xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" \
    env -u QT_QPA_PLATFORMTHEME -u DESKTOP_SESSION -u XDG_CURRENT_DESKTOP \
    QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME="$dir/config" XDG_RUNTIME_DIR="$dir/runtime" TMPDIR="$dir/tmp" \
    CORVANE_HOLD_SCREENS="$dir/screens" CORVANE_HOLD_PASSWORD="$password" \
    LD_PRELOAD="$driver" "$corvane" >"$dir/corvane.log" 2>&1) || status=$?
  echo
  echo "== run $run of $runs"
  if grep -q '^RESULT all ' "$dir/corvane.log"; then
    sed -n '/^Window.s thread held/,/^RESULT lists /p' "$dir/corvane.log" | grep -v '^RESULT '
  fi
  if [ "$status" -ne 0 ] || ! grep -q '^RESULT all ' "$dir/corvane.log"; then
    echo "run $run FAILED (status $status):"
    grep -E '^(HOLD FAILED|E2E FAILED|PART |STEP )' "$dir/corvane.log" | tail -n 5 || true
    echo "log: $dir/corvane.log"
    failed=1
  fi
done

# Medians and ranges over the runs, from the drivers' RESULT lines.
if [ "$runs" -gt 1 ]; then
  echo
  echo "== over $runs runs: median [min .. max]"
  for what in all lists; do
    cat "$work"/run-*/corvane.log | grep "^RESULT $what " | awk -v what="$what" '
      {
        for (i = 3; i <= NF; i++) { split($i, kv, "="); v[kv[1], NR] = kv[2] }
        n = NR
      }
      function stat(key, fmt,    i, j, t, a) {
        for (i = 1; i <= n; i++) a[i] = v[key, i] + 0
        for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
        med = (n % 2) ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
        return sprintf(fmt " [" fmt " .. " fmt "]", med, a[1], a[n])
      }
      END {
        if (n == 0) exit
        printf "%s (%s s in %s windows):\n", what, stat("seconds", "%.1f"), stat("windows", "%.0f")
        printf "  longest hold %s ms, holds > 50 ms %s, p99 %s ms\n",
          stat("longest_ms", "%.1f"), stat("over50", "%.0f"), stat("p99_ms", "%.1f")
        printf "  the window'"'"'s own (not a stop of the whole process, not a wait to be run): longest %s ms, holds > 50 ms %s\n",
          stat("own_longest_ms", "%.1f"), stat("own_over50", "%.0f")
        printf "  held %s %%, idle thread %s %%, added by the window %s %%\n",
          stat("held_pct", "%.2f"), stat("idle_pct", "%.2f"), stat("added_pct", "%.2f")
      }'
  done
fi
echo
echo "logs and screenshots: $work"
exit "$failed"
