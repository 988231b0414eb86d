#!/usr/bin/env bash
# Installs what is missing, builds the release build, and runs QuillBarrow on
# the bundled example workspace.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
scripts/install.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "$(nproc)" >/dev/null
build/release/quillbarrow --help
