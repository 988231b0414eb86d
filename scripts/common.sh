# Sourced by demo.sh and test.sh: the one configuration of the release build
# both use, so whichever runs second finds it built, and the line each
# prints before a long step.

jobs="$(nproc)"

# A line before each step that may take minutes.
step() { printf '==> %s\n' "$*"; }

install_missing() {
  step "install: checking for missing packages and the pinned grammars"
  scripts/install.sh
}

# Configures and builds build/release with ninja's own progress lines.
build_release() {
  step "configure: build/release (Release, warnings as errors)"
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQB_WERROR=ON >/dev/null
  step "build: build/release with $jobs jobs"
  cmake --build build/release -j "$jobs"
}
