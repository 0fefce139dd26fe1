#!/usr/bin/env bash
# Usage: doc_links_test.sh ROOT
# Every relative link of README.md and docs/*.md leads somewhere: the file
# (or folder) it names exists, and an anchor (#...) names a heading of the
# page it points into, spelled as the hosting site spells a heading's anchor
# (lower case, punctuation dropped, spaces as hyphens, a repeated heading
# numbered -1, -2, ...). Links in code blocks and code spans are not links.
# First the check itself is tried on pages made here with known broken links.
set -euo pipefail
root="$1"

# The anchors of a Markdown page, one a line.
anchors_of() {
  awk '
    /^```/ { fenced = !fenced; next }
    fenced || !/^#+ / { next }
    {
      text = $0
      sub(/^#+ +/, "", text)
      text = tolower(text)
      gsub(/[^a-z0-9 _-]/, "", text)
      gsub(/ /, "-", text)
      slug = text
      if (text in seen) slug = text "-" seen[text]
      seen[text]++
      print slug
    }' "$1"
}

# The relative links of a page, "LINE TARGET" one a line.
links_of() {
  awk '
    /^```/ { fenced = !fenced; next }
    fenced { next }
    {
      line = $0
      gsub(/`[^`]*`/, "", line)
      while (match(line, /\]\([^)]*\)/)) {
        target = substr(line, RSTART + 2, RLENGTH - 3)
        line = substr(line, RSTART + RLENGTH)
        if (target !~ /^[a-z]+:/) print FNR " " target
      }
    }' "$1"
}

# Prints each broken link of the pages given; fails when there is one.
check_links() {
  local page number target file anchor broken=0
  for page in "$@"; do
    while read -r number target; do
      file="${target%%#*}"
      anchor=""
      [ "$file" = "$target" ] || anchor="${target#*#}"
      if [ -z "$file" ]; then file="$page"; else file="$(dirname "$page")/$file"; fi
      if [ ! -e "$file" ]; then
        echo "$page:$number: $target: no such file"
        broken=1
      elif [ -n "$anchor" ] && ! anchors_of "$file" | grep -qxF -- "$anchor"; then
        echo "$page:$number: $target: no heading with that anchor in $file"
        broken=1
      fi
    done < <(links_of "$page")
  done
  return "$broken"
}

# The check on pages with known faults: exactly those are reported.
fixture="$(mktemp -d)"
trap 'rm -rf "$fixture"' EXIT
mkdir "$fixture/docs"
cat >"$fixture/README.md" <<'PAGE'
# Front page
## Two words: and (more)
See [the guide](docs/guide.md#a-part), [here](#two-words-and-more), [again](#again-1),
[gone](docs/gone.md), [no part](docs/guide.md#no-part), [the web](https://example.com),
`[not a link](nowhere.md)`.
## Again
## Again
```
[in a code block](nowhere.md)
```
PAGE
printf '# Guide\n## A part\nBack to [the front](../README.md#front-page).\n' >"$fixture/docs/guide.md"
found="$(check_links "$fixture/README.md" "$fixture/docs/guide.md" | sed "s|$fixture/||g" || true)"
expected="README.md:4: docs/gone.md: no such file
README.md:4: docs/guide.md#no-part: no heading with that anchor in docs/guide.md"
if [ "$found" != "$expected" ]; then
  echo "FAIL: the link check itself, on pages with two broken links, reported:"
  printf '%s\n' "$found"
  echo "--- expected"
  printf '%s\n' "$expected"
  exit 1
fi

cd "$root"
if check_links README.md docs/*.md; then
  echo "PASS: every relative link of README.md and docs/*.md resolves"
else
  echo "FAIL: the links above lead nowhere"
  exit 1
fi
