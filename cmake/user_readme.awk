# The README as installed with the programs: the user's part of README.md. The sections about
# building and measuring the sources are left out (DROP: their titles, separated by "|"), and
# the pictures, installed beside the README, are linked without their docs/ folder.
#   awk -v DROP='Performance|Building blocks' -v OUT=build/doc/README.md -f user_readme.awk README.md
BEGIN { n = split(DROP, titles, "|"); for (i = 1; i <= n; ++i) dropped[titles[i]] = 1 }
/^## / { title = substr($0, 4); skipping = (title in dropped) }
skipping { next }
{ gsub(/\]\(docs\//, "]("); print > OUT }
