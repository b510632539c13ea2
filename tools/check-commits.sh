#!/bin/sh
# Commit subjects since the convention was written down (README, Commits):
# an area prefix and at most 72 characters. Older history is left as it is.
# A checkout without that commit (an export, a shallow clone) is not checked.
set -u
since=aa57948
cd "$(dirname "$0")/.." || exit 1
if ! git rev-parse -q --verify "$since^{commit}" >/dev/null 2>&1; then
  echo "check-commits: $since is not in this checkout's history; subjects not checked"
  exit 0
fi
bad=0
list=$(mktemp) && git log --no-merges --format="%h %s" "$since..HEAD" >"$list" || exit 1
while IFS= read -r line; do
  hash=${line%% *}
  subject=${line#* }
  length=$(printf '%s' "$subject" | wc -m)
  if [ "$length" -gt 72 ]; then
    echo "check-commits: $hash: subject of $length characters (at most 72): $subject"
    bad=1
  fi
  if ! printf '%s\n' "$subject" | grep -Eq '^[a-z0-9][a-z0-9/_.-]*(, ?[a-z0-9][a-z0-9/_.-]*)*: [^ ]'; then
    echo "check-commits: $hash: no area prefix (\"area: what now holds\"): $subject"
    bad=1
  fi
done <"$list"
rm -f "$list"
[ "$bad" = 0 ] && echo "check-commits: subjects since $since are well formed"
exit $bad
