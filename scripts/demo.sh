#!/usr/bin/env bash
# Installs what is missing, builds the release build, and validates the
# bundled example workspace. Without --ci findings still exit with 0.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
. scripts/common.sh
install_missing
build_release
step "run: quillbarrow -p examples/workspace validate --pretty"
build/release/quillbarrow -p examples/workspace validate --pretty
cat <<'TEXT'

What the example shows: examples/workspace/quillbarrow.yaml puts the
package core in the layer domain, which may depend on nothing but itself,
and core/src/money.ts imports ui/src/price.ts on purpose. That import breaks
a rule, and with ui/src/price.ts importing core/src/money.ts it closes a
cycle between core and ui. FAILED is the expected verdict; the run still
exits with 0, as validate does without --ci.
TEXT
