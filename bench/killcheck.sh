#!/usr/bin/env bash
# killcheck.sh [ROUNDS] — does a copy survive runs killed at random moments?
# Serves a generated site (a few hundred pages and some files of 1-3 MB) with nginx, copies it once,
# then plants the user's own files in the destination, named like the program's working files, in
# folders the job made and in a folder of the user's. Each of ROUNDS rounds (default 30) may change
# some served files, runs gleanery-crawl and kills it (kill -9) at a random moment, then runs the job
# to its end. UpdateOldFiles is on in every other round; of three rounds of each kind, one kill comes
# at a random moment, one while pages are rewritten, one while a large file arrives. After each round: every file of the server
# must be in the copy (equal byte for byte, except pages and style sheets, which are rewritten), every
# user file must be there unchanged, and no working file (#part, #info, rewrite or index temporary,
# mark) may be left. Prints a line for each fault and a summary; exit 1 on a fault (the work folder
# is then kept, with the event log of each faulty round's last run). GLEANERY_CRAWL names the runner (default build/tools/gleanery-crawl),
# KILLCHECK_SEED the random seed, KILLCHECK_PAGES the site's pages (default 300).
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-30}
pages=${KILLCHECK_PAGES:-300}
seed=${KILLCHECK_SEED:-$RANDOM}
RANDOM=$seed
kit=${GLEANERY_BENCH_KIT:-$top/../shared/bench}
[ -d "$kit" ] || kit=$top/../../shared/bench  # from a worktree
crawl=${GLEANERY_CRAWL:-$top/build/tools/gleanery-crawl}
[ -x "$crawl" ] || { echo "no gleanery-crawl at $crawl (build it, or set GLEANERY_CRAWL)"; exit 2; }
work=$(mktemp -d /tmp/gleanery-killcheck.XXXXXX)
chmod a+rx "$work"  # nginx workers read the site as another user
port=$(python3 -c 'import socket;s=socket.socket();s.bind(("127.0.0.1",0));print(s.getsockname()[1])')
srv=$work/srv dest=$work/copy
host=$dest/127.0.0.1+$port
pidfile=
faults=0
stop() {
  [ -n "$pidfile" ] && [ -f "$pidfile" ] && kill "$(cat "$pidfile")" 2>/dev/null
  [ -n "$pidfile" ] && rm -rf "$(dirname "$pidfile")"
  if [ "$faults" = 0 ]; then rm -rf "$work"; else echo "work folder kept: $work"; fi
}
trap stop EXIT

# A random number in [0, $1) with three decimals.
fraction() { awk -v t="$1" -v r="$RANDOM" 'BEGIN { printf "%.3f", (t > 0 ? t : 0) * r / 32768 }'; }
now() { date +%s.%N; }
# seconds from $1 to $2, times $3, plus $4
span() { awk -v a="$1" -v b="$2" -v k="$3" -v c="$4" 'BEGIN { printf "%.3f", (b - a) * k + c }'; }
# one served file, at random, whose path matches the regular expression
pick() { local all; mapfile -t all < <(cd "$srv" && find . -type f -printf '%P\n' | grep -E "$1" | sort); echo "${all[RANDOM % ${#all[@]}]}"; }

python3 "$kit/gensite.py" "$srv" "$pages" "127.0.0.1:$port"
mkdir -p "$srv/big" "$srv/sec00/big"
links=""
for i in 01 02 03 04 05 06 07 08 09 10 11 12; do
  [ $(( 10#$i % 2 )) = 0 ] && f=sec00/big/b$i.bin || f=big/b$i.bin
  head -c $(( (1 + RANDOM % 3) * 1000000 + RANDOM )) /dev/urandom > "$srv/$f"
  links="$links<a href=\"/$f\">b$i</a>"
done
sed -i "s|</body>|$links</body>|" "$srv/index.html"
chmod -R a+rX "$srv"
pidfile=$("$kit/serve.sh" "$srv" "$port") || exit 2
for mode in 0 1; do
  python3 "$kit/jobfile.py" "$work/job$mode.gcj" "http://127.0.0.1:$port/index.html" "$dest" \
    Hostnames.Hosts=127.0.0.1 Hostnames.HostsPurpose=1 DownloadOptions.UpdateOldFiles=$mode
done

# run MODE: the job to its end; its exit status. Sets took[MODE] to the seconds it took and
# rewrote[MODE] to those it held its mark (rewriting pages).
took=(0 0) rewrote=(0 0)
run() {
  local t0 t1 seen="" rc
  t0=$(now)
  "$crawl" --data-folder "$work/data" --event-log "$work/events.csv" "$work/job$1.gcj" > "$work/out" 2>&1 &
  local pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    [ -z "$seen" ] && [ -e "$dest/.gleanery#temporaries" ] && seen=$(now)
    sleep 0.001
  done
  wait "$pid"; rc=$?
  t1=$(now)
  took[$1]=$(span "$t0" "$t1" 1 0.05)
  rewrote[$1]=$(span "${seen:-$t1}" "$t1" 1 0.005)
  return $rc
}

run 0 || { echo "first run failed: $(tail -3 "$work/out")"; faults=1; exit 1; }
took[1]=${took[0]} rewrote[1]=${rewrote[0]}

# The user's files: named like working files, in folders the job made and in a folder of the user's.
planted=(
  "$dest/notes#info" "$dest/notes#part" "$dest/.gltmp#draft" "$dest/.gltmp#Ab12Cd" "$dest/.gleanery#index.tmp123"
  "$dest/.gleanery#index.tmp9" "$dest/.gleanery#indexcopy" "$dest/.gleanery#temporaries.txt"
  "$dest/mine/report#info" "$dest/mine/x#part" "$dest/mine/deep/.gltmp#draft" "$dest/mine/deep/.gltmp#0aZ9yy"
  "$dest/mine/.gleanery#index" "$dest/mine/.gleanery#temporaries" "$dest/mine/plain.txt"
  "$host/user#info" "$host/.gltmp#qwerty" "$host/sec00/own#part" "$host/sec00/own#info" "$host/sec00/.gltmp#draft"
  "$host/img/photo.png#info" "$host/big/.gleanery#index.tmp5" "$host/notes.txt"
)
plant() {
  local f
  for f in "${planted[@]}"; do
    mkdir -p "$(dirname "$f")"
    case $f in
      *index.tmp9) : > "$f" ;;                                              # empty
      *own#info) printf 'Gleanery part 0\nnot a record of this program\n' > "$f" ;;
      *) printf 'the user'"'"'s %s\n' "$(basename "$f")" > "$f" ;;
    esac
  done
}
plant
(cd / && sha256sum "${planted[@]}") > "$work/planted.sum"
is_planted() { local f; for f in "${planted[@]}"; do [ "$f" = "$1" ] && return 0; done; return 1; }

# check ROUND: the copy against the server, the user's files, and what is left
check() {
  local bad="" p missing=0 differ=0 left=0
  while IFS= read -r p; do
    if [ ! -f "$host/$p" ]; then
      missing=$((missing + 1)); [ $missing -le 3 ] && bad="$bad; missing $p"
    else
      case $p in
        *.html|*.css) ;;
        *) cmp -s "$srv/$p" "$host/$p" || { differ=$((differ + 1)); [ $differ -le 3 ] && bad="$bad; differs $p"; } ;;
      esac
    fi
  done < <(cd "$srv" && find . -type f -printf '%P\n')
  [ $missing -gt 3 ] && bad="$bad; $missing files missing"
  [ $differ -gt 3 ] && bad="$bad; $differ files differ"
  if ! (cd / && sha256sum --quiet -c "$work/planted.sum" > "$work/sum.out" 2>&1); then
    bad="$bad; $(grep -c FAILED "$work/sum.out") user files lost or changed:"
    bad="$bad$(grep FAILED "$work/sum.out" | sed "s|^$dest/| |; s|: FAILED.*||" | tr -d '\n')"
    plant  # as they were, for the next round
  fi
  while IFS= read -r p; do
    is_planted "$p" && continue
    left=$((left + 1)); [ $left -le 3 ] && bad="$bad; left ${p#$dest/}"
  done < <(find "$dest" \( -name '*#part' -o -name '*#info' -o -name '.gltmp#*' -o -name '.gleanery#index.tmp*' \
                             -o -name '.gleanery#temporaries' \) -print)
  [ $left -gt 3 ] && bad="$bad; $left working files left"
  [ -f "$dest/.gleanery#index" ] || bad="$bad; no index of the copy"
  if [ -n "$bad" ]; then
    echo "round $1: ${bad#; }"
    cp "$work/events.csv" "$work/events-$1.csv" 2>/dev/null
    faults=$((faults + 1))
  fi
}

# change ROUND: a fifth of the served pages, an image and four large files get new content and a
# later time.
change() {
  local stamp=$(( $(date +%s) + 10 * $1 )) p
  python3 - "$srv" "$1" "$stamp" "$RANDOM" <<'PY'
import os, random, sys
root, rnd, stamp = sys.argv[1], sys.argv[2], int(sys.argv[3])
random.seed(int(sys.argv[4]))
pages = sorted(os.path.join(d, f) for d, _, fs in os.walk(root) for f in fs if f.endswith(".html"))
for path in random.sample(pages, len(pages) // 5):
    text = open(path, encoding="utf-8").read().replace("</body>", "<p>round %s</p></body>" % rnd)
    open(path, "w", encoding="utf-8").write(text)
    os.utime(path, (stamp, stamp))
PY
  for p in $(cd "$srv" && find . -name '*.bin' -printf '%P\n' | shuf -n 4 --random-source=<(yes "$RANDOM")); do
    head -c $(( (1 + RANDOM % 3) * 1000000 + RANDOM )) /dev/urandom > "$srv/$p"
    touch -d "@$stamp" "$srv/$p"
  done
  p=$(pick '\.png$')
  head -c $(( 1000 + RANDOM % 3000 )) /dev/urandom > "$srv/$p"
  touch -d "@$stamp" "$srv/$p"
  chmod -R a+rX "$srv"
}

check 0
early=0 marked=0 bodies=0
userparts=$(printf '%s\n' "${planted[@]}" | grep -c '#part$')
for (( r = 1; r <= rounds; r++ )); do
  mode=$(( r % 2 )) kind=$(( r / 2 % 3 ))
  # Served files change only where the run asks the server about files it holds.
  [ "$mode" = 1 ] && { [ "$kind" != 0 ] || [ $(( RANDOM % 3 )) != 0 ]; } && change "$r"
  "$crawl" --data-folder "$work/data" "$work/job$mode.gcj" > "$work/killed" 2>&1 &
  pid=$!
  if [ "$kind" = 1 ]; then
    # While pages are rewritten: once the run has set its mark.
    while kill -0 "$pid" 2>/dev/null && [ ! -e "$dest/.gleanery#temporaries" ]; do sleep 0.001; done
    sleep "$(fraction "${rewrote[$mode]}")"
  elif [ "$kind" = 2 ]; then
    # While a large file arrives (when one is fetched at all).
    while kill -0 "$pid" 2>/dev/null && ! compgen -G "$host/big/*#part" > /dev/null &&
          ! compgen -G "$host/sec00/big/*#part" > /dev/null; do sleep 0.0005; done
  else
    sleep "$(fraction "$(span 0 "${took[$mode]}" 0.8 0)")"
  fi
  kill -9 "$pid" 2>/dev/null || early=$((early + 1))
  wait "$pid" 2>/dev/null
  [ -e "$dest/.gleanery#temporaries" ] && marked=$((marked + 1))
  [ "$(find "$dest" -name '*#part' | wc -l)" -gt "$userparts" ] && bodies=$((bodies + 1))
  run "$mode" || { echo "round $r: the run after the kill ended with $?: $(tail -2 "$work/out" | tr '\n' ' ')"; faults=$((faults + 1)); }
  check "$r"
done
echo "killcheck: $rounds rounds (seed $seed), $((rounds - early)) runs killed ($marked while rewriting, $bodies with unfinished bodies), $early ended before the kill, $faults faults"
[ "$faults" = 0 ]
