#!/usr/bin/env bash
# Installs the benchmark's peers when they are missing: pygments (run with Debian's python3) and
# GNU source-highlight. The tests do not need them.
set -euo pipefail
missing=()
for p in python3-pygments source-highlight; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y "${missing[@]}"
fi
