#!/usr/bin/env bash
# The documented nginx recipe (docs/nginx-brellow.conf), run for real on loopback ports with a
# throw-away certificate in front of `brellow serve --public-host`: a client that names another
# host gets no answer at all, one that comes through the proxy needs the token whatever Host it
# sends, and the signed-in browser gets a Secure cookie and its data.
set -euo pipefail
repo="$(cd "$(dirname "$0")/../.." && pwd)"
brellow="${1:?usage: proxy_recipe_test.sh BRELLOW}"
nginx="$(command -v nginx || echo /usr/sbin/nginx)"
[ -x "$nginx" ] || { echo "FAIL: nginx is not installed (scripts/install-deps.sh installs it)"; exit 1; }
work="$(mktemp -d "${TMPDIR:-/tmp}/brellow-proxy-XXXXXX")"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  [ -f "$work/error.log" ] && tail -5 "$work/error.log"
  exit 1
}

freePort() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
name=money.example.org
token="$(head -c 32 /dev/urandom | od -An -tx1 | tr -d ' \n')"
mkdir -p "$work/data"
printf '%s\n' "$token" >"$work/data/access-token"
chmod 600 "$work/data/access-token"
"$brellow" --data "$work/data" init >/dev/null

"$brellow" --data "$work/data" serve --port 0 --public-host "$name" >"$work/serve.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do grep -q "running at" "$work/serve.out" && break; sleep 0.1; done
app_port="$(sed -n 's#.*running at http://127.0.0.1:\([0-9]*\)/.*#\1#p' "$work/serve.out")"
[ -n "$app_port" ] || fail "brellow serve did not start: $(cat "$work/serve.out")"

openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=$name" -keyout "$work/key.pem" -out "$work/cert.pem" \
  >/dev/null 2>&1
tls_port="$(freePort)"
# The recipe as documented, with this test's certificate, ports and public name (its port too,
# since it is not 443); IPv6 listeners are left out, which a test machine may not have.
sed -e "s#/etc/ssl/$name/fullchain.pem#$work/cert.pem#" -e "s#/etc/ssl/$name/privkey.pem#$work/key.pem#" \
  -e "s#listen 443#listen 127.0.0.1:$tls_port#" -e '/listen \[::\]/d' \
  -e "s#proxy_pass http://127.0.0.1:8080#proxy_pass http://127.0.0.1:$app_port#" \
  -e "s#proxy_set_header Host $name;#proxy_set_header Host $name:$tls_port;#" \
  "$repo/docs/nginx-brellow.conf" >"$work/brellow.conf"
grep -q "proxy_set_header Host $name:$tls_port;" "$work/brellow.conf" || fail "the recipe's Host line changed"
temp="$work/temp"
mkdir -p "$temp"
chmod 777 "$temp"
cat >"$work/nginx.conf" <<CONF
worker_processes 1;
pid $work/nginx.pid;
error_log $work/error.log warn;
events { worker_connections 64; }
http {
  access_log off;
  client_body_temp_path $temp/body;
  proxy_temp_path $temp/proxy;
  fastcgi_temp_path $temp/fastcgi;
  uwsgi_temp_path $temp/uwsgi;
  scgi_temp_path $temp/scgi;
  include $work/brellow.conf;
}
CONF
"$nginx" -e "$work/error.log" -p "$work" -c "$work/nginx.conf" -g 'daemon off;' &
pids+=($!)
for _ in $(seq 100); do curl -sk -o /dev/null "https://127.0.0.1:$tls_port/" 2>/dev/null && break; sleep 0.1; done

public="https://$name:$tls_port"
via=(--resolve "$name:$tls_port:127.0.0.1" -sk)
status() { curl "${via[@]}" -o /dev/null -w '%{http_code}' "$@" || true; }

# Another name, or a Host of the client's choosing, never reaches Brellow: no answer (444).
for target in "https://127.0.0.1:$tls_port/export" "$public/export"; do
  set +e
  body="$(curl "${via[@]}" -H 'Host: localhost' "$target" 2>/dev/null)"
  code=$?
  set -e
  [ "$code" -eq 52 ] || fail "Host: localhost through the proxy to $target: curl exit $code, expected an empty reply"
  [ -z "$body" ] || fail "Host: localhost through the proxy answered: $body"
done
# The public name needs the token, even for what a local browser may do freely.
[ "$(status "$public/export")" = 401 ] || fail "the export through the proxy did not need the token"
[ "$(status "$public/api/state/balance")" = 401 ] || fail "the state API through the proxy did not need the token"
[ "$(status "$public/static/css/app.css")" = 200 ] || fail "the static files did not pass the proxy"

# Wrong tokens from this client are held back; the right one still gets in, with a Secure cookie.
origin=(-H "Origin: $public")
for _ in 1 2 3; do
  [ "$(status "${origin[@]}" --data 'token=wrong' "$public/login")" = 401 ] || fail "a wrong token was not refused"
done
[ "$(status "${origin[@]}" --data 'token=wrong' "$public/login")" = 429 ] || fail "wrong tokens were not throttled"
headers="$(curl "${via[@]}" "${origin[@]}" --data "token=$token" -D - -o /dev/null "$public/login")"
grep -q '^HTTP/1.1 303' <<<"$headers" || fail "the right token was refused: $headers"
cookie="$(sed -n 's/^Set-Cookie: \(brellow_session=[0-9a-f]*\);.*/\1/p' <<<"$headers" | tr -d '\r')"
[ -n "$cookie" ] || fail "no session cookie: $headers"
grep -i '^Set-Cookie:' <<<"$headers" | grep -q '; Secure' || fail "the cookie is not Secure: $headers"
csv="$(curl "${via[@]}" -H "Cookie: $cookie" "$public/export")"
head -1 <<<"$csv" | grep -q '^Date,' || fail "the signed-in export did not come through: $csv"
# A change through the proxy passes the origin check with the scheme the browser used.
[ "$(status -H "Cookie: $cookie" "${origin[@]}" --data '' "$public/entry/new")" = 200 ] ||
  fail "a same-origin change through the proxy was refused"
[ "$(status -H "Cookie: $cookie" -H "Origin: http://$name:$tls_port" --data '' "$public/entry/new")" = 403 ] ||
  fail "a change from the http origin passed"
echo "proxy recipe: ok"
