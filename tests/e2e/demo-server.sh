# Starts tavrin-demo for the scripts that drive the real window; sourced, not run.
#   start_demo DEMO LOG WAIT_SECONDS FAIL_PREFIX PASSWORD [ARGS...]
# runs DEMO on a free loopback port with PASSWORD for the demo users (through the environment, not
# the command line) and ARGS, waits until it says where it listens, and sets demo_url and demo_pid.
# The server is stopped when the sourcing script exits. When it does not start, FAIL_PREFIX and the
# reason are printed with its log, and the script exits with 1.
start_demo() {
  local demo="$1" log="$2" wait_s="$3" prefix="$4" password="$5"
  shift 5
  TAVRIN_SEED_PASSWORD="$password" "$demo" --listen 127.0.0.1:0 "$@" >"$log" 2>&1 &
  demo_pid=$!
  trap stop_demo EXIT
  demo_url=""
  # Seeding hashes the demo users' passwords first; the address line follows.
  for _ in $(seq 1 $((wait_s * 10))); do
    demo_url="$(sed -n 's/^Tavrin demo listening on \(http:\/\/127\.0\.0\.1:[0-9]*\/\).*$/\1/p' "$log" | head -n 1)"
    [ -n "$demo_url" ] && return 0
    if ! kill -0 "$demo_pid" 2>/dev/null; then
      echo "${prefix}tavrin-demo did not start:"
      cat "$log"
      exit 1
    fi
    sleep 0.1
  done
  echo "${prefix}tavrin-demo did not report its address within $wait_s s:"
  cat "$log"
  exit 1
}

stop_demo() {
  if [ -n "${demo_pid:-}" ] && kill -0 "$demo_pid" 2>/dev/null; then
    kill -TERM "$demo_pid" 2>/dev/null || true
    wait "$demo_pid" 2>/dev/null || true
  fi
}
