#!/usr/bin/env bash
# Builds the libFuzzer targets of the record codec with clang and runs each for
# a fixed number of executions. Not part of CI.
#
#   scripts/fuzz.sh [runs] [target...]     default: 1000000 runs, every target
#
# Targets: json_record, yaml_record, json_value. Findings (crash-*, leak-*,
# timeout-*) land in build/fuzz/findings/<target>/ and end the script with 1.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
runs="${1:-1000000}"
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(json_record yaml_record json_value)

build="$here/build/fuzz"
if [ ! -f "$build/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S "$here" -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQB_FUZZ=ON -DQB_BENCH=OFF >/dev/null
fi
cmake --build "$build" --target $(printf 'fuzz_%s ' "${targets[@]}")

status=0
for t in "${targets[@]}"; do
  case "$t" in
    yaml_record) seeds="$here/fuzz/seeds/yaml" ;;
    *) seeds="$here/fuzz/seeds/json" ;;
  esac
  corpus="$build/corpus/$t"
  findings="$build/findings/$t"
  mkdir -p "$corpus" "$findings"
  echo "fuzz: $t, $runs executions"
  start=$(date +%s)
  if ! (cd "$findings" && LSAN_OPTIONS="suppressions=$here/scripts/lsan.supp" \
        "$build/fuzz/fuzz_$t" -runs="$runs" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 "$corpus" "$seeds" 2>"$findings/log.txt"); then
    status=1
  fi
  end=$(date +%s)
  grep -E "^(stat::number_of_executed_units|stat::peak_rss_mb|Done )|ERROR|SUMMARY" "$findings/log.txt" || true
  echo "fuzz: $t took $((end - start)) s; log in $findings/log.txt"
done
exit $status
