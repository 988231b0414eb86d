#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build and test QuillBarrow.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

packages=(
  g++ cmake ninja-build pkg-config git ca-certificates python3 patch
  libgtest-dev libgmock-dev
  nlohmann-json3-dev rapidjson-dev libyaml-dev libtomlplusplus-dev libpcre2-dev
  libutf8proc-dev libtbb-dev libcurl4-openssl-dev libgit2-dev libfmt-dev libpugixml-dev
  clang libclang-rt-14-dev
  nodejs npm
)

missing=()
for p in "${packages[@]}"; do
  # python3, node and npm may come from elsewhere than Debian; a working command is enough.
  case "$p" in
    python3|nodejs|npm)
      cmd="$p"; [ "$p" = nodejs ] && cmd=node
      command -v "$cmd" >/dev/null 2>&1 && continue ;;
  esac
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "install: apt packages: ${missing[*]}"
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update -qq >/dev/null
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# tree-sitter runtime and grammar C sources, pinned by the lockfile.
grammars="$here/third_party/grammars"
stamp="$grammars/node_modules/.quillbarrow-lock"
want="$(sha256sum "$grammars/package-lock.json" | cut -d' ' -f1)"
if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$want" ]; then
  echo "install: npm ci in third_party/grammars"
  (cd "$grammars" && npm ci --no-progress --loglevel=error)
  echo "$want" > "$stamp"
fi
