#!/usr/bin/env bash
# Makes docs/screenshot.png, the README's picture: the editor on a virtual display with a sample
# script open, after its syntax check (Ctrl+F9) has marked the line of the error. Beside it go
# docs/completion.png (the completion list after a string and ".") and docs/calltip.png (the call
# tip after "(").
#   scripts/make-screenshot.sh [EDITOR] [PICTURE]
# EDITOR defaults to build/out/ovrelpad (scripts/run.sh builds it), PICTURE to docs/screenshot.png;
# the other two pictures go into PICTURE's folder.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
editor=${1:-$root/build/out/ovrelpad}
shot=$(realpath -m "${2:-$root/docs/screenshot.png}")
[ -x "$editor" ] || { echo "No editor at $editor; build it first (scripts/run.sh)." >&2; exit 1; }

. "$root/scripts/virtual-display.sh"
trap vd_stop EXIT
vd_start
# The editor keeps its settings in a folder of the display's own, not the user's.
export XDG_CONFIG_HOME="$vd_work/config"

# The sample is a GBK script with CR LF line ends, as the editor writes them. Its last line lacks
# a comma, which the check reports.
sample="$vd_work/grades.ov"
iconv -f UTF-8 -t GB18030 <<'SCRIPT' | sed 's/$/\r/' >"$sample"
# 成绩单：每个学生的分数、等级和平均分
class Student {
    string name;
    int score;
    Student(string name, int score) { this.name = name; this.score = score; }
    string grade() {
        if (this.score >= 90) return "优";
        if (this.score >= 75) return "良";
        return "及格";
    }
}

/* 名单可以从文件读入，这里直接写出 */
variant students = [new Student("张三", 92), new Student("李四", 78),
                    new Student("王五", 0x3C)];
int total = 0;
for (s in students) {
    total += s.score;
    println(s.name, "：", s.score, " 分，", s.grade());
}
println("平均分 = " total / sizeof(students));
SCRIPT

vd_run "$editor" "$sample"
vd_wait_window '^Ovrel PAD'
xdotool windowfocus --sync "$vd_window" key ctrl+F9
# The check is done once the window shows the red of the marked line.
marked=
for _ in $(seq 120); do
  red=$(import -window "$vd_window" -depth 8 txt:- | grep -c -m 500 '#FF0000' || true)
  [ "$red" -ge 500 ] && marked=yes && break
  sleep 0.25
done
[ -n "$marked" ] || vd_fail "The syntax check marked no line."
vd_wait_still "$shot"
vd_close
echo "Saved $shot"

# The completion list and the call tip are windows of their own above the editor: the pictures
# are cut from the whole screen where the editor's window is.
shoot_screen() {
  local file=$1 geometry
  geometry=$(xdotool getwindowgeometry --shell "$vd_window")
  local X Y WIDTH HEIGHT
  eval "$geometry"
  sleep 0.5
  import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$file"
}

vd_run "$editor" "$sample"
vd_wait_window '^Ovrel PAD'
xdotool windowfocus --sync "$vd_window" key ctrl+End Return
xdotool type --delay 60 'string label = " total ".'
shoot_screen "$(dirname "$shot")/completion.png"
echo "Saved $(dirname "$shot")/completion.png"
xdotool type --delay 60 'find('
shoot_screen "$(dirname "$shot")/calltip.png"
echo "Saved $(dirname "$shot")/calltip.png"
vd_close
