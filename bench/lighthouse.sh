#!/usr/bin/env bash
# Lighthouse 12 (npm) on the page's site as a static server serves it, with
# the system's Chromium: the four scores and the load's blocking time.
#   bash bench/lighthouse.sh [SITE]     (default: web/dist, built by the web preset)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
site=${1:-$root/web/dist}
[ -f "$site/index.html" ] || { echo "lighthouse: no site in $site (cmake --preset web && cmake --build --preset web)" >&2; exit 1; }
chromium=$(command -v chromium || command -v chromium-browser)
work=$(mktemp -d)
port_file=$work/port
node -e '
  const { serve } = require(process.argv[1]);
  serve(process.argv[2]).then((s) => require("fs").writeFileSync(process.argv[3], s.url));
' "$root/web/test/serve.js" "$site" "$port_file" &
server=$!
trap 'kill "$server" 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 50); do [ -s "$port_file" ] && break; sleep 0.1; done
url=$(cat "$port_file")
CHROME_PATH=$chromium npx --yes lighthouse@12.2.3 "$url" --quiet --output=json --output-path="$work/report.json" \
  --chrome-flags="--headless=new --no-sandbox --disable-gpu" >/dev/null
# shellcheck disable=SC2016 # JavaScript's own template strings
node -e '
  const r = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"));
  for (const [k, c] of Object.entries(r.categories)) console.log(`${k.padEnd(16)} ${c.score}`);
  const a = r.audits;
  console.log(`total blocking time ${Math.round(a["total-blocking-time"].numericValue)} ms, long tasks ${(a["long-tasks"].details || { items: [] }).items.length}`);
' "$work/report.json"
