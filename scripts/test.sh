#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once in the normal
# build and once more under AddressSanitizer and UndefinedBehaviorSanitizer
# (there the window tests of the page's own doing are left out, see
# e2e/CMakeLists.txt); then runs each fuzz target for a short, bounded time.
# Every build here turns warnings into errors.
#
# To save time, the sanitizer build and its tests run beside the normal
# build and its tests, and the fuzz build, the benchmark smoke check and the
# fuzz targets at a lower priority beside them. Every temporary
# file of the run is made in a folder of its own, and the run fails when a
# test left anything there.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(nproc)

run_tmp=$(mktemp -d "${TMPDIR:-/tmp}/kestrun-test.XXXXXX")
logs=$run_tmp/logs
mkdir "$logs"
declare -A steps=()
# Starts a step in the background, in a session and process group of its
# own, with its output in $logs/NAME.log; with --low first, at a lower
# priority. Where the kernel schedules each session as one group
# (autogroup), a nice value acts only inside the group, so the group itself
# is lowered too: otherwise the step would take as much of the machine as
# the foreground.
start() {
  local nice=0
  if [ "$1" = --low ]; then
    nice=10
    shift
  fi
  local name=$1
  shift
  setsid -w bash -c 'if [ "$0" != 0 ]; then { echo "$0" >/proc/self/autogroup; } 2>/dev/null || true; fi
    exec nice -n "$0" "$@"' "$nice" "$@" >"$logs/$name.log" 2>&1 &
  steps[$name]=$!
}
# Waits for a background step; on failure shows its output and stops.
finish() {
  local name=$1
  if ! wait "${steps[$name]}"; then
    cat "$logs/$name.log"
    echo "test.sh: $name failed (output above)" >&2
    exit 1
  fi
  unset "steps[$name]"
}
# On any way out, ends the steps still running and removes the run's folder.
end_run() {
  for pid in "${steps[@]}"; do
    kill -- "-$pid" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  rm -rf "$run_tmp"
}
trap end_run EXIT
# The tests make their temporary files and folders here; like /tmp, anyone
# may (the unprivileged tests run as another user).
export TMPDIR=$run_tmp/tmp
mkdir "$TMPDIR"
chmod 0755 "$run_tmp"
chmod 1777 "$TMPDIR"

# The C++ sources are as .clang-format lays them out.
scripts/check-format.sh

# The sanitizer build compiles and then runs its tests beside the normal
# build and its tests. The fuzz targets (built with clang in their own
# folder, only what the targets need) compile at a lower priority, on the
# cores the others leave idle.
start sanitizer bash -c 'set -e
  scripts/build.sh build-asan -DKESTRUN_SANITIZE=ON -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
  cd build-asan
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure --parallel "$0"' "$jobs"
start --low fuzz-build bash -c 'set -e
  CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DKESTRUN_FUZZ=ON -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
  cmake --build build-fuzz --target fuzz_targets --parallel'

scripts/build.sh build -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
(cd build && ctest --output-on-failure --parallel "$jobs")

# At a lower priority, beside the sanitizer build's tests: the benchmark
# smoke check (the harness and Kestrun agree on small trees; it never fails
# on a time) and the fuzz targets, 20 s each, all at once, from their
# committed seeds (a crash or a failed property fails this script).
start --low bench-smoke bench/smoke.sh
finish fuzz-build
start --low fuzz-run fuzz/run.sh build-fuzz 20

for step in sanitizer bench-smoke fuzz-run; do
  finish "$step"
  cat "$logs/$step.log"
done

# Every test removed what it made.
left=$(find "$TMPDIR" -mindepth 1 -maxdepth 1)
if [ -n "$left" ]; then
  echo "test.sh: the tests left these behind in $TMPDIR:" >&2
  echo "$left" >&2
  exit 1
fi
echo "test.sh: every test passed and nothing was left behind"
