# The README as installed with the programs: the user's part of README.md. Before the first
# section only the title, the first paragraph (what it is) and the pictures are kept, followed
# by how to start the installed programs, in place of how to build them; the sections about
# building and measuring the sources are left out (DROP: their titles, separated by "|"); the
# pictures, installed beside the README, are linked without their docs/ folder.
#   awk -v DROP='Performance|Building blocks' -v OUT=build/doc/README.md -f user_readme.awk README.md
BEGIN {
    n = split(DROP, titles, "|")
    for (i = 1; i <= n; ++i) dropped[titles[i]] = 1
    preamble = 1
    paragraphs = 0
}
/^## / {
    if (preamble) {
        print "Installed, the intro is the command `copperstar` and the capture tool" > OUT
        print "`copperstar-capture`; `copperstar --help` and the manual pages `copperstar(6)` and" > OUT
        print "`copperstar-capture(1)` list their options." > OUT
        print "" > OUT
    }
    preamble = 0
    title = substr($0, 4)
    skipping = (title in dropped)
}
skipping { next }
preamble {
    if (/^# /) { print > OUT; print "" > OUT; next }
    if (/^$/) { if (inParagraph && paragraphs == 1) print "" > OUT; inParagraph = 0; next }
    if (!inParagraph && !/^    /) { inParagraph = 1; ++paragraphs }
    if (/^!\[/) { gsub(/\]\(docs\//, "]("); print > OUT; print "" > OUT; inParagraph = 0; next }
    if (inParagraph && paragraphs == 1) print > OUT
    next
}
{ gsub(/\]\(docs\//, "]("); print > OUT }
