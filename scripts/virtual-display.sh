# Shell functions for running the editor on a virtual X display (Xvfb, no window manager).
# Sourced by headless-run.sh and make-screenshot.sh; they call vd_stop from an EXIT trap.
#   vd_start                   starts Xvfb on a free display and exports DISPLAY
#   vd_run PROGRAM ARGS...     starts a program on it in the background (vd_pid)
#   vd_wait_window PATTERN     waits until a window whose title matches is shown (vd_window)
#   vd_wait_still FILE         saves the window to FILE once two pictures in a row agree
#   vd_close                   ends the program: ctrl+x to its window, then a signal
#   vd_stop                    ends the program and the display, removes the work folder

vd_work=
vd_xvfb=
vd_pid=
vd_window=

vd_fail() {
  echo "$*" >&2
  exit 1
}

vd_start() {
  for tool in Xvfb xdotool import; do
    command -v "$tool" >/dev/null || vd_fail "$tool is missing; scripts/setup.sh installs it."
  done
  vd_work=$(mktemp -d)
  mkdir -m 700 "$vd_work/run"
  # Xvfb picks a display number nobody uses and writes it to descriptor 3 once it is ready.
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -br -noreset 3>"$vd_work/display" \
    >"$vd_work/xvfb.log" 2>&1 &
  vd_xvfb=$!
  local number=
  for _ in $(seq 300); do
    number=$(cat "$vd_work/display" 2>/dev/null || true)
    [ -n "$number" ] && break
    kill -0 "$vd_xvfb" 2>/dev/null || vd_fail "Xvfb did not start: $(cat "$vd_work/xvfb.log")"
    sleep 0.1
  done
  [ -n "$number" ] || vd_fail "Xvfb did not start in time."
  export DISPLAY=":$number" QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$vd_work/run"
  unset WAYLAND_DISPLAY
}

vd_run() {
  "$@" &
  vd_pid=$!
}

vd_wait_window() {
  local pattern=$1
  for _ in $(seq 600); do
    vd_window=$(xdotool search --onlyvisible --name "$pattern" 2>/dev/null | head -n 1 || true)
    [ -n "$vd_window" ] && return 0
    kill -0 "$vd_pid" 2>/dev/null || vd_fail "The program ended before its window appeared."
    sleep 0.1
  done
  vd_fail "No window titled '$pattern' appeared within a minute."
}

# The first paint may come after the window is mapped: wait until the picture stops changing.
vd_wait_still() {
  local file=$1 previous="$vd_work/previous.ppm" current="$vd_work/current.ppm"
  import -window "$vd_window" "ppm:$previous"
  for _ in $(seq 50); do
    sleep 0.2
    import -window "$vd_window" "ppm:$current"
    cmp -s "$previous" "$current" && break
    mv "$current" "$previous"
  done
  import -window "$vd_window" "$file"
}

vd_close() {
  [ -n "$vd_pid" ] || return 0
  if [ -n "$vd_window" ] && kill -0 "$vd_pid" 2>/dev/null; then
    xdotool windowfocus --sync "$vd_window" key ctrl+x 2>/dev/null || true
    for _ in $(seq 100); do
      kill -0 "$vd_pid" 2>/dev/null || break
      sleep 0.1
    done
  fi
  kill "$vd_pid" 2>/dev/null || true
  wait "$vd_pid" 2>/dev/null || true
  vd_pid=
}

vd_stop() {
  vd_close
  if [ -n "$vd_xvfb" ]; then
    kill "$vd_xvfb" 2>/dev/null || true
    wait "$vd_xvfb" 2>/dev/null || true
  fi
  [ -n "$vd_work" ] && rm -rf "$vd_work"
  return 0
}
