#!/bin/sh
# The layers of src/ (README, Layout): a folder includes only from the
# folders below it. Each folder stands on a floor; a file includes from its
# own folder and from lower floors, never from a folder beside it or above
# it. An include of a folder that has no floor here fails as well, so that a
# new folder is given its place.
set -u
cd "$(dirname "$0")/.." || exit 1
floors="config=0 platform=1 protocol=2 serviceinfo=3 maintenance=3 filetransfer=3 firmware=4 device=5
resources=6 ui=7 host=8"
list=$(mktemp) || exit 1
find src -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.rc' -o -name '*.rch' \) | sort >"$list"
# A check that finds nothing to read must not pass.
if [ ! -s "$list" ]; then
  echo "check-layers: no sources under src/"
  rm -f "$list"
  exit 1
fi
xargs grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"/]+/' <"$list" |
  awk -v floors="$floors" '
    BEGIN {
      n = split(floors, pairs, /[[:space:]]+/)
      for (i = 1; i <= n; i++) if (split(pairs[i], kv, "=") == 2) floor[kv[1]] = kv[2] + 0
      bad = 0
    }
    {
      # src/<folder>/...:<line>:#include "<target folder>/..."
      split($0, path, "/"); folder = path[2]
      colon = index($0, ":"); rest = substr($0, colon + 1)
      line = substr(rest, 1, index(rest, ":") - 1)
      file = substr($0, 1, colon - 1)
      name = $0; sub(/^[^"]*"/, "", name); sub(/".*$/, "", name)
      split(name, parts, "/"); target = parts[1]
      where = "check-layers: " file ":" line ": "
      if (!(folder in floor)) { print where folder "/ has no floor in tools/check-layers.sh"; bad = 1; next }
      if (target == folder) next
      if (!(target in floor)) { print where "includes " name ", outside the layers of src/"; bad = 1; next }
      if (floor[target] > floor[folder]) {
        print where "includes " name " from above (" target "/ stands over " folder "/)"; bad = 1
      } else if (floor[target] == floor[folder]) {
        print where "includes " name " from beside it (" target "/ and " folder "/ share a floor)"; bad = 1
      }
    }
    END { exit bad }'
status=$?
rm -f "$list"
[ "$status" = 0 ] && echo "check-layers: every include of src/ comes from its own folder or one below it"
exit $status
