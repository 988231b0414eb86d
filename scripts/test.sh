#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: once in the release
# build (the one demo.sh builds, reused when it is there) and once in the
# sanitizer build (AddressSanitizer + UndefinedBehaviorSanitizer).
# QB_SKIP_SANITIZE=1 runs the release build only.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
. scripts/common.sh

run_tests() {
  step "tests: $1"
  # Every test has its own limit (QB_TEST_TIMEOUT in CMakeLists.txt); this
  # one only covers a test added without it.
  ctest --test-dir "$1" --output-on-failure -j "$jobs" --timeout 120
}

install_missing
build_release
run_tests build/release
if [ "${QB_SKIP_SANITIZE:-0}" != "1" ]; then
  export LSAN_OPTIONS="suppressions=$here/scripts/lsan.supp:print_suppressions=0"
  export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
  # The grammar libraries are the same in both builds: link the release ones.
  # -O1 with line tables only: the sanitizers' reports keep their file and
  # line, and the build costs about a quarter less than at -O2 with full
  # debug information.
  step "configure: build/sanitize (AddressSanitizer, UndefinedBehaviorSanitizer)"
  cmake -S . -B build/sanitize -G Ninja -DQB_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQB_SANITIZE=ON \
        -DQB_BENCH=OFF -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
        -DQB_GRAMMARS_FROM="$here/build/release" >/dev/null
  step "build: build/sanitize with $jobs jobs"
  cmake --build build/sanitize -j "$jobs"
  run_tests build/sanitize
fi
echo "all tests passed"
