#!/usr/bin/env bash
# Serving one page that loops over a list and prints a table, on loopback, with wrk as the load:
#   ovrel_con --serve                      (the development server, no web server in front)
#   ovrel_con --fastcgi behind nginx
#   php-fpm behind the same nginx          (table.php, the same page in PHP, with opcache)
# Prints requests per second and the 99th-percentile latency of each (the median of ROUNDS rounds
# taken in turns, so that a noisy neighbour hurts all three alike) and the ratios to PHP-FPM.
# Builds ovrel_con optimised and without sanitizers; installs nginx, php-fpm and wrk when missing.
# Every server runs as the current user with its configuration in a scratch folder.
#   bench/server/bench.sh [BUILD_DIR] [SECONDS] [CONNECTIONS] [ROUNDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build-bench}
seconds=${2:-10}
connections=${3:-16}
rounds=${4:-3}
workers=$connections

"$root/scripts/install-packages.sh" nginx php-fpm wrk curl
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DOVR_SANITIZE=OFF -DOVR_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j2 --target ovrel_con ovrel >/dev/null

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

site=$work/site
mkdir -p "$site"
cp "$root/bench/server/table.ovp" "$root/bench/server/table.php" "$site/"

# A port nobody listens on at the moment.
free_port() {
  local port
  while :; do
    port=$((20000 + RANDOM % 40000))
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || { echo "$port"; return; }
  done
}

wait_port() {
  for _ in $(seq 300); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.1
  done
  echo "nothing listens on port $1; see $work" >&2
  exit 1
}

serve_port=$(free_port)
"$build/out/ovrel_con" --serve "$site" --port "$serve_port" --workers "$workers" >"$work/serve.log" 2>&1 &
pids+=($!)
fastcgi_port=$(free_port)
"$build/out/ovrel_con" --fastcgi "127.0.0.1:$fastcgi_port" "$site" --workers "$workers" >"$work/fastcgi.log" 2>&1 &
pids+=($!)

php_port=$(free_port)
fpm=$(ls /usr/sbin/php-fpm* | sort -V | tail -1)
as_root=()
pool_user=""
if [ "$(id -u)" -eq 0 ]; then
  as_root=(-R)
  pool_user="user = root
group = root"
fi
cat >"$work/php-fpm.conf" <<EOF
[global]
pid = $work/php-fpm.pid
error_log = $work/php-fpm.log
daemonize = no
[bench]
$pool_user
listen = 127.0.0.1:$php_port
pm = static
pm.max_children = $workers
EOF
"$fpm" "${as_root[@]}" -y "$work/php-fpm.conf" -d opcache.enable=1 >"$work/php-fpm.out" 2>&1 &
pids+=($!)

nginx_port=$(free_port)
nginx_user=""
[ "$(id -u)" -eq 0 ] && nginx_user="user $(id -un);"
mkdir -p "$work/nginx"
cat >"$work/nginx.conf" <<EOF
daemon off;
worker_processes auto;
pid $work/nginx/nginx.pid;
$nginx_user
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  server {
    listen 127.0.0.1:$nginx_port;
    root $site;
    location ~ \.ovp\$ {
      include /etc/nginx/fastcgi_params;
      fastcgi_pass 127.0.0.1:$fastcgi_port;
    }
    location ~ \.php\$ {
      include /etc/nginx/fastcgi_params;
      fastcgi_param SCRIPT_FILENAME \$document_root\$fastcgi_script_name;
      fastcgi_pass 127.0.0.1:$php_port;
    }
  }
}
EOF
/usr/sbin/nginx -p "$work/nginx/" -c "$work/nginx.conf" -e "$work/nginx/error.log" >"$work/nginx.out" 2>&1 &
pids+=($!)

for port in "$serve_port" "$fastcgi_port" "$php_port" "$nginx_port"; do wait_port "$port"; done

names=(serve fastcgi php)
urls=("http://127.0.0.1:$serve_port/table.ovp" "http://127.0.0.1:$nginx_port/table.ovp"
      "http://127.0.0.1:$nginx_port/table.php")

# The three must answer the very same page before any of them is timed.
expected=$("$build/out/ovrel_con" "$site/table.ovp")
for i in 0 1 2; do
  body=$(curl -sf "${urls[$i]}" || true)
  if [ "$body" != "$expected" ]; then
    echo "${names[$i]} does not answer the table page (${urls[$i]}):" >&2
    echo "$body" | head -5 >&2
    exit 1
  fi
  wrk -t2 -c"$connections" -d2s "${urls[$i]}" >/dev/null  # warm-up
done

# wrk's latency figures come with units; they are turned into milliseconds.
to_ms() {
  awk -v v="$1" 'BEGIN {
    n = v + 0; u = v; sub(/^[0-9.]+/, "", u);
    if (u == "us") n /= 1000; else if (u == "s") n *= 1000; else if (u == "m") n *= 60000;
    printf "%.3f", n }'
}

declare -A rps p99
for round in $(seq "$rounds"); do
  for i in 0 1 2; do
    out=$(wrk -t2 -c"$connections" -d"${seconds}s" --latency "${urls[$i]}")
    if echo "$out" | grep -q 'Non-2xx'; then
      echo "${names[$i]} answered errors under load:" >&2
      echo "$out" >&2
      exit 1
    fi
    rps[$i]+="$(echo "$out" | awk '/Requests\/sec/ {print $2}') "
    p99[$i]+="$(to_ms "$(echo "$out" | awk '$1 == "99%" {print $2}')") "
  done
done

median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{a[NR] = $1} END {print a[int((NR + 1) / 2)]}'; }

echo "One page (a 20-row table), $connections connections, ${seconds}s x $rounds rounds each, median of the rounds"
printf '%-34s %12s %12s\n' "server" "requests/s" "p99 ms"
labels=("ovrel_con --serve" "ovrel_con --fastcgi behind nginx" "php-fpm behind nginx")
declare -a mr mp
for i in 0 1 2; do
  mr[$i]=$(echo "${rps[$i]}" | median)
  mp[$i]=$(echo "${p99[$i]}" | median)
  printf '%-34s %12.0f %12.2f\n' "${labels[$i]}" "${mr[$i]}" "${mp[$i]}"
done
for i in 0 1; do
  awk -v name="${labels[$i]}" -v r="${mr[$i]}" -v pr="${mr[2]}" -v p="${mp[$i]}" -v pp="${mp[2]}" 'BEGIN {
    printf "%s / php-fpm: requests/s x%.2f, p99 x%.2f (target: requests/s >= 1, p99 <= 1)\n", name, r / pr, p / pp }'
done
