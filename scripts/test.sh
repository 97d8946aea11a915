#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once in the normal
# build and once more under AddressSanitizer and UndefinedBehaviorSanitizer;
# then runs each fuzz target for a short, bounded time. Every build here turns
# warnings into errors.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
jobs=$(nproc)

# The C++ sources are as .clang-format lays them out.
scripts/check-format.sh

scripts/build.sh build -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
(cd build && ctest --output-on-failure --parallel "$jobs")

# Benchmark smoke check: the harness and Kestrun agree on small trees. It
# never fails on a time.
bench/smoke.sh

scripts/build.sh build-asan -DKESTRUN_SANITIZE=ON -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure --parallel "$jobs")

# Fuzz targets: built with clang in their own folder and run for 20 s each
# from their committed seeds. A crash or a failed property fails this script.
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DKESTRUN_FUZZ=ON \
  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
cmake --build build-fuzz --target fuzz_targets --parallel
fuzz/run.sh build-fuzz 20
