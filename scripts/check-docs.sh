#!/usr/bin/env bash
# Proves that the manual (README.md, docs/*.md, docs/man/*.md) agrees with this tree and with the
# programs built from it:
# - every relative Markdown link leads to a file that exists and, with #anchor, to a heading of it
#   (anchors as GitHub makes them);
# - every repository path it names (scripts/, bench/, schema/, examples/, tools/, tests/, src/,
#   docs/, packaging/; <placeholder> parts and * match anything) exists;
# - the key table of docs/configuration.md holds exactly the keys `srvIntegradorNDD --check`
#   prints for an empty Parametros.ini, each with the default the program reports;
# - every long option and /SWITCH a manual page lists is one its program's --help names, and
#   pandoc turns each page into a man page that man renders without warnings.
# Uses the programs of BUILD_DIR (default build); prints one line per fault and exits with 1.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
BUILD=${BUILD_DIR:-build}
export LC_ALL=C.UTF-8

faults=0
fault() { echo "check-docs: $*" >&2; faults=$((faults + 1)); }

DOCS=(README.md docs/*.md docs/man/*.md)
PREFIXES='scripts|bench|schema|examples|tools|tests|src|docs|packaging'

# The anchors GitHub gives the headings of a Markdown file, one a line: the heading's text without
# its markup, lower case, only letters, digits, blanks, "-" and "_", blanks made "-"; a repeated
# one gets -1, -2... Fenced code blocks hold no headings.
anchors() {
  local line text slug
  declare -A seen=()
  local fenced=0
  while IFS= read -r line; do
    if [[ $line =~ ^(\`\`\`|~~~) ]]; then fenced=$((1 - fenced)); continue; fi
    [ "$fenced" = 0 ] || continue
    [[ $line =~ ^#{1,6}[[:space:]]+(.*)$ ]] || continue
    text=${BASH_REMATCH[1]}
    text=$(sed -E 's/\[([^]]*)\]\([^)]*\)/\1/g; s/[`*]//g; s/\\(.)/\1/g' <<<"$text")
    slug=$(sed -E 's/.*/\L&/; s/[^[:alnum:] _-]//g; s/ /-/g' <<<"$text")
    if [ -n "${seen[$slug]+x}" ]; then
      seen[$slug]=$((seen[$slug] + 1))
      echo "$slug-${seen[$slug]}"
    else
      seen[$slug]=0
      echo "$slug"
    fi
  done <"$1"
}

# 1. Relative links.
for doc in "${DOCS[@]}"; do
  dir=$(dirname "$doc")
  while IFS= read -r target; do
    case "$target" in http://* | https://* | mailto:*) continue ;; esac
    file=${target%%#*}
    anchor=
    [[ $target == *'#'* ]] && anchor=${target#*#}
    if [ -z "$file" ]; then
      path=$doc
    else
      path=$dir/$file
      if [ ! -e "$path" ]; then
        fault "$doc: the link ($target) leads to $path, which does not exist"
        continue
      fi
    fi
    if [ -n "$anchor" ]; then
      if [[ $path != *.md ]] || [ -d "$path" ]; then
        fault "$doc: the link ($target) has an anchor but $path is no Markdown file"
      elif ! grep -qxF -- "$anchor" <<<"$(anchors "$path")"; then
        fault "$doc: the link ($target): $path has no heading with the anchor #$anchor"
      fi
    fi
  done < <(grep -oE '\]\([^) ]+\)' "$doc" | sed -E 's/^\]\((.*)\)$/\1/' || true)
done

# 2. Repository paths named in the text, its commands and its code spans.
for doc in "${DOCS[@]}"; do
  while IFS= read -r name; do
    name=${name#[^[:alnum:]]}   # the character before the path, when there was one
    name=${name%%[.,]}
    name=${name%%[.,]}
    pattern=$(sed -E 's/<[^>]*>/*/g' <<<"$name")
    if ! compgen -G "$pattern" >/dev/null; then
      fault "$doc: names the path $name, which is not in the tree"
    fi
  done < <(grep -oE "(^|[^[:alnum:]_./~\$-])($PREFIXES)/([[:alnum:]_.*+-]|/|<[^>]*>)*" "$doc" | sort -u || true)
done

# 3. The key table of docs/configuration.md against what the program reports as its defaults.
SERVICE=$BUILD/bin/srvIntegradorNDD
if [ ! -x "$SERVICE" ]; then
  fault "$SERVICE is missing: build first (BUILD_DIR names another build folder)"
else
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  : >"$scratch/Parametros.ini"
  # With its defaults the check tries a Firebird server on localhost:3050: the machine's own, which
  # the tests never touch. So it runs without a network (a namespace of its own, loopback down);
  # only where that cannot be made, and nothing listens on that port, does it run as it is.
  # --check exits with 1 here (no database, no folder): only its list of settings is read.
  if unshare --net true 2>/dev/null; then
    isolate=(unshare --net)
  elif unshare --user --map-root-user --net true 2>/dev/null; then
    isolate=(unshare --user --map-root-user --net)
  elif ! (exec 3<>/dev/tcp/127.0.0.1/3050) 2>/dev/null; then
    isolate=()
  else
    isolate=(false)
  fi
  "${isolate[@]}" "$SERVICE" --dir "$scratch" --check >"$scratch/check.txt" 2>&1 || true
  if [ "${isolate[*]}" = false ]; then
    echo "(not run: unshare refused to make a namespace without a network, and a Firebird server" \
      "listens on 127.0.0.1:3050; run as root)" >"$scratch/check.txt"
  fi
  # "        [Section] Key = value  (default)" -> "Section|Key|value"
  sed -nE 's/^ +\[([^]]+)\] ([^ ]+) = (.*)  \(default\)$/\1|\2|\3/p' "$scratch/check.txt" >"$scratch/program"
  if [ ! -s "$scratch/program" ]; then
    fault "$SERVICE --check printed no setting with its default:"
    sed 's/^/    /' "$scratch/check.txt" >&2
  fi
  not_default=$(grep -E '^ +\[[^]]+\] [^ ]+ = ' "$scratch/check.txt" | grep -vE '  \(default\)$' || true)
  if [ -n "$not_default" ]; then
    fault "$SERVICE --check took a setting from an empty Parametros.ini:"
    sed 's/^/    /' <<<"$not_default" >&2
  fi
  # The rows of the table under "| Section | Key | Default | Meaning |" -> "Section|Key|default".
  awk -F'|' '
    function trim(s) { gsub(/^[ \t]+|[ \t]+$/, "", s); return s }
    /^\| *Section *\| *Key *\| *Default *\| *Meaning *\|/ { intable = 1; next }
    intable && !/^\|/ { intable = 0 }
    intable && $2 !~ /^ *-+ *$/ { print trim($2) "|" trim($3) "|" trim($4) }
  ' docs/configuration.md >"$scratch/table"
  if [ ! -s "$scratch/table" ]; then
    fault "docs/configuration.md: no table with the header | Section | Key | Default | Meaning |"
  fi
  while IFS= read -r key; do
    fault "docs/configuration.md: the table lists [${key%%|*}] ${key#*|} twice"
  done < <(cut -d'|' -f1,2 "$scratch/table" | sort | uniq -d)

  declare -A documented=()
  while IFS='|' read -r section key default; do
    documented["$section|$key"]=$default
  done <"$scratch/table"
  declare -A reported=()
  while IFS='|' read -r section key value; do
    reported["$section|$key"]=1
    if [ -z "${documented["$section|$key"]+x}" ]; then
      fault "docs/configuration.md: the program has the key [$section] $key (default $value), the table lacks it"
      continue
    fi
    default=${documented["$section|$key"]}
    default=${default//\`/}
    # The table writes an empty default as "(empty)" or "(empty: what that means)".
    case "$default" in "(empty)" | "(empty:"*) default= ;; esac
    case "$value" in
      "(set, not shown)")   # a password: the program hides it, the table must give one
        if [ -z "$default" ]; then
          fault "docs/configuration.md: [$section] $key has a default in the program (not shown), the table says it is empty"
        fi
        continue
        ;;
      "(empty)") value= ;;
      \"*\") value=${value:1:${#value}-2} ;;
    esac
    if [ "$value" != "$default" ]; then
      fault "docs/configuration.md: [$section] $key: the table gives the default '${documented["$section|$key"]}', the program '$value'"
    fi
  done <"$scratch/program"
  for entry in "${!documented[@]}"; do
    if [ -s "$scratch/program" ] && [ -z "${reported[$entry]+x}" ]; then
      fault "docs/configuration.md: the table lists [${entry%%|*}] ${entry#*|}, which the program does not read"
    fi
  done
fi

# 4. The manual pages against their programs' --help, and their rendering.
for page in docs/man/*.md; do
  base=$(basename "$page" .md)   # srvIntegradorNDD.8
  program=$BUILD/bin/${base%.*}
  if [ ! -x "$program" ]; then
    fault "$page: its program $program is missing: build first"
    continue
  fi
  help_status=0
  help=$("$program" --help 2>&1) || help_status=$?
  if [ "$help_status" != 0 ]; then
    fault "$page: $program --help exits with $help_status"
  fi
  while IFS= read -r option; do
    # --help itself is proven by the call above.
    [ "$option" = --help ] && [ "$help_status" = 0 ] && continue
    if ! grep -qE -- "(^|[^[:alnum:]-])$option([^[:alnum:]-]|\$)" <<<"$help"; then
      fault "$page: lists the option $option, which $program --help does not name"
    fi
  done < <(grep -oE -- '--[[:alnum:]][[:alnum:]-]*' "$page" | sort -u || true)
  while IFS= read -r switch; do
    switch=${switch#[^/]}
    if ! grep -qE -- "(^|[^[:alnum:]])$switch([^[:alnum:]]|\$)" <<<"$help"; then
      fault "$page: lists the switch $switch, which $program --help does not name"
    fi
  done < <(grep -oE -- '(^|[^[:alnum:]_./\\<-])/[A-Z]{2,}' "$page" | sort -u || true)
  if command -v pandoc >/dev/null && command -v man >/dev/null; then
    warnings=$(pandoc -s -t man "$page" |
      MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l - 2>&1 >/dev/null) || true
    if [ -n "$warnings" ]; then
      fault "$page: man reports, on the page pandoc makes of it:"
      sed 's/^/    /' <<<"$warnings" >&2
    fi
  else
    echo "check-docs: pandoc or man missing, $page not rendered (scripts/setup.sh installs them)" >&2
  fi
done

if [ "$faults" != 0 ]; then
  echo "check-docs: $faults fault(s) in README.md and docs/" >&2
  exit 1
fi
echo "check-docs: README.md and docs/ agree with the tree and with the programs of $BUILD"
