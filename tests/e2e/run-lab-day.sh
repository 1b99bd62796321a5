#!/usr/bin/env bash
# Runs one laboratory day through the real corvane window under Xvfb against a fresh tavrin-demo.
#   run-lab-day.sh CORVANE TAVRIN_DEMO DRIVER_SO BUILD_DIR [PRELOAD_FIRST]
# Screenshots of every step go to BUILD_DIR/e2e-screens; the run's files to BUILD_DIR/e2e-run.
# PRELOAD_FIRST (a sanitizer runtime) is preloaded ahead of the driver when the build needs it.
set -euo pipefail

corvane="$(realpath "$1")"
demo="$(realpath "$2")"
driver="$(realpath "$3")"
build="$(realpath "$4")"
preload_first="${5:-}"

if ! command -v xvfb-run >/dev/null; then
  echo "E2E FAILED at step 0: setup: xvfb-run is missing (scripts/setup installs it)"
  exit 1
fi

run="$build/e2e-run"
screens="$build/e2e-screens"
rm -rf "$run" "$screens"
mkdir -p "$run/data" "$run/config/VORN" "$run/tmp" "$run/runtime" "$screens"
chmod 700 "$run/runtime"

password="Seed-pass-$$-$RANDOM"
source "$(dirname "$(realpath "$0")")/demo-server.sh"
start_demo "$demo" "$run/tavrin-demo.log" 60 "E2E FAILED at step 0: setup: " "$password" --data "$run/data"
url="$demo_url"

printf '[Server]\nUrl=%s\nUser=\n' "$url" >"$run/config/VORN/Corvane.ini"

# A small but well-formed one-page PDF to attach as a certificate scan.
scan="$run/certificate-scan.pdf"
printf '%s\n' '%PDF-1.4' \
  '1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj' \
  '2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj' \
  '3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] >> endobj' \
  'trailer << /Root 1 0 R >>' '%%EOF' >"$scan"

preload="$driver"
if [ -n "$preload_first" ]; then
  preload="$preload_first:$driver"
  export LSAN_OPTIONS="suppressions=$(dirname "$(realpath "$0")")/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
fi

log="$run/corvane.log"
status=0
# Started in the run folder: the file dialog opens there, beside the scan, as it would for a user
# who keeps the scans where they start the program.
cd "$run"
# The non-native file dialog is the one the driver fills in; no desktop theme may replace it.
xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" \
  env -u QT_QPA_PLATFORMTHEME -u DESKTOP_SESSION -u XDG_CURRENT_DESKTOP \
  QT_QPA_PLATFORM=xcb XDG_CONFIG_HOME="$run/config" XDG_RUNTIME_DIR="$run/runtime" TMPDIR="$run/tmp" \
  CORVANE_E2E_SCREENS="$screens" CORVANE_E2E_PASSWORD="$password" CORVANE_E2E_SCAN="$scan" \
  LD_PRELOAD="$preload" \
  "$corvane" >"$log" 2>&1 || status=$?
cat "$log"

if grep -q '^E2E FAILED' "$log"; then
  exit 1
fi
if [ "$status" -ne 0 ]; then
  last="$(grep '^STEP ' "$log" | tail -n 1 || true)"
  case "$last" in
    "") where="during start-up, before the first step" ;;
    *" ok ("*) where="after ${last% ... ok*}" ;;
    *) where="during ${last% ...}" ;;
  esac
  echo "E2E FAILED: corvane ended with status $status $where"
  exit 1
fi
if ! grep -q '^E2E PASSED' "$log"; then
  echo "E2E FAILED: corvane ended without finishing the day (was the driver loaded?)"
  exit 1
fi
echo "Screenshots: $screens"
