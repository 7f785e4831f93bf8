#!/usr/bin/env bash
# Installs the benchmark's peers when they are missing: lua5.4 (with luac5.4) and python3.
# The tests do not need them.
set -euo pipefail
missing=()
for p in lua5.4 python3; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y "${missing[@]}"
fi
