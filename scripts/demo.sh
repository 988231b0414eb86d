#!/usr/bin/env bash
# Installs what is missing, builds the release build, and validates the
# bundled example workspace: one import breaks the layering rules and closes a
# loop between two packages. Without --ci findings still exit with 0.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
scripts/install.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "$(nproc)" >/dev/null
build/release/quillbarrow -p examples/workspace validate --pretty
