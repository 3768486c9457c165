#!/usr/bin/env python3
"""Checks the relative links of every Markdown file of the checkout, and the
paths of the tree that its files name.

Usage: tools/check-links.py [FILE.md...]   (all *.md files of the tree when none)

Each link or image that names no scheme must lead to a file or folder of the
tree (tracked or new, as tools/check-style.sh sees them), and its anchor, when
it names one in a Markdown file, to a heading of that file. Without FILE
arguments, every path from the root that a text file names in passing (a
comment, a script, a code span: "tools/lib/common.sh",
"docs/framework.md#saving") must lead to a file or folder of the tree too,
and its anchor to a heading. Prints one line per broken link or path and
exits 1 when there is any.
"""

import os
import re
import subprocess
import sys
from urllib.parse import unquote

FENCE = re.compile(r"^ {0,3}(`{3,}|~{3,})")
ATX_HEADING = re.compile(r"^ {0,3}(#{1,6})[ \t]+(.*?)(?:[ \t]+#+)?[ \t]*$")
SETEXT_UNDERLINE = re.compile(r"^ {0,3}(=+|-+)[ \t]*$")
CODE_SPAN = re.compile(r"(`+).+?\1")
INLINE_LINK = re.compile(r"\]\(\s*(<[^>]*>|[^)\s]*)")
REFERENCE_DEFINITION = re.compile(r"^ {0,3}\[[^\]]+\]:\s*(<[^>]*>|\S+)")
SCHEME = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:|^//")
# The files whose text may name paths of the tree: sources, scripts, build
# files, templates and pages.
TEXT_ENDINGS = (".cpp", ".h", ".sh", ".py", ".cmake", ".txt", ".json", ".in", ".md", ".supp")
TEXT_FOLDERS = (".ci/", "debian/")


def tree_files(root):
    """The checkout's files, tracked or new, ignored ones left out."""
    listed = subprocess.run(
        ["git", "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
        cwd=root, check=True, stdout=subprocess.PIPE).stdout.decode()
    return {name for name in listed.split("\0") if name and os.path.exists(os.path.join(root, name))}


def prose_lines(text):
    """(line number, line) of the text outside code blocks."""
    fence = None
    previous_blank = True
    in_indented_code = False
    for number, line in enumerate(text.splitlines(), 1):
        if fence:
            if line.strip().startswith(fence):
                fence = None
            continue
        opened = FENCE.match(line)
        if opened:
            fence = opened.group(1)
            continue
        blank = not line.strip()
        # An indented block cannot interrupt a paragraph: it starts after a
        # blank line and runs on through blank lines.
        indented = line.startswith("    ") or line.startswith("\t")
        in_indented_code = indented and (previous_blank or in_indented_code) or (blank and in_indented_code)
        previous_blank = blank
        if in_indented_code:
            continue
        yield number, line


def slug(heading):
    """The anchor a heading gets when the page is rendered."""
    text = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", heading)
    text = re.sub(r"[^\w\- ]", "", text.lower())
    return text.replace(" ", "-")


def anchors(text):
    """The anchors of a Markdown text's headings, repeated ones numbered."""
    seen = {}
    result = set()
    previous = ""
    for _, line in prose_lines(text):
        heading = None
        atx = ATX_HEADING.match(line)
        if atx:
            heading = atx.group(2)
        elif SETEXT_UNDERLINE.match(line) and previous.strip() and not previous.lstrip().startswith(("-", "*", "|")):
            heading = previous.strip()
        previous = line
        if heading is None:
            continue
        base = slug(heading)
        count = seen.get(base, 0)
        seen[base] = count + 1
        result.add(base if count == 0 else f"{base}-{count}")
    return result


def link_targets(text):
    for number, line in prose_lines(text):
        line = CODE_SPAN.sub("", line)
        for match in INLINE_LINK.finditer(line):
            yield number, match.group(1)
        definition = REFERENCE_DEFINITION.match(line)
        if definition:
            yield number, definition.group(1)


def named_paths(text, tops):
    """(line number, path, anchor) of each path from the root that the text
    names: one that begins with a top-level folder of the tree and is not
    the end of a longer path or a variable's value ($work/tests/...)."""
    pattern = re.compile(r"(?<![\w./$~-])((?:%s)/[\w./-]*[\w/])(?:#([\w-]+))?" %
                         "|".join(re.escape(top) for top in sorted(tops)))
    for number, line in enumerate(text.splitlines(), 1):
        for match in pattern.finditer(line):
            yield number, match.group(1).rstrip("/"), match.group(2)


def placeholder(path):
    """Whether the path holds a part in capitals for the reader to fill in,
    as dist/linux/toolchains/ARCH.cmake does."""
    return any(re.fullmatch(r"[A-Z]{2,}", part.split(".")[0]) for part in path.split("/"))


def main():
    root = os.path.realpath(os.path.join(os.path.dirname(__file__), ".."))
    files = tree_files(root)
    folders = {""}
    for name in files:
        while name:
            name = os.path.dirname(name)
            folders.add(name)
    pages = sorted(os.path.relpath(os.path.realpath(page), root) for page in sys.argv[1:]) or \
        sorted(name for name in files if name.endswith(".md"))
    texts = {}

    def text_of(page):
        if page not in texts:
            with open(os.path.join(root, page), encoding="utf-8") as file:
                texts[page] = file.read()
        return texts[page]

    broken = 0
    checked = 0
    for page in pages:
        for number, target in link_targets(text_of(page)):
            target = target.strip("<>")
            if not target or SCHEME.match(target):
                continue
            checked += 1
            path, _, anchor = target.partition("#")
            path = unquote(path)
            if not path:
                name = page
            elif path.startswith("/"):
                name = os.path.normpath(path.lstrip("/"))
            else:
                name = os.path.normpath(os.path.join(os.path.dirname(page), path))
            if name == ".":
                name = ""
            problem = None
            if name == ".." or name.startswith("../"):
                problem = "leads out of the tree"
            elif name not in files and name not in folders:
                problem = "no such file in the tree"
            elif anchor and name.endswith(".md") and unquote(anchor).lower() not in anchors(text_of(name)):
                problem = f"no heading for #{anchor} in {name}"
            if problem:
                print(f"{page}:{number}: {target}: {problem}")
                broken += 1
    named = 0
    if not sys.argv[1:]:
        tops = {name.split("/")[0] for name in files if "/" in name and not name.startswith(".")}
        for page in sorted(files):
            if not (page.endswith(TEXT_ENDINGS) or page.startswith(TEXT_FOLDERS)):
                continue
            try:
                text = text_of(page)
            except UnicodeDecodeError:
                continue
            for number, name, anchor in named_paths(text, tops):
                named += 1
                problem = None
                if name not in files and name not in folders:
                    if not placeholder(name):
                        problem = "no such file in the tree"
                elif anchor and name.endswith(".md") and anchor.lower() not in anchors(text_of(name)):
                    problem = f"no heading for #{anchor} in {name}"
                if problem:
                    print(f"{page}:{number}: {name}{'#' + anchor if anchor else ''}: {problem}")
                    broken += 1
    if broken:
        print(f"links: {broken} broken, of {checked} relative links and {named} paths named")
        return 1
    print(f"links: {checked} relative links in {len(pages)} files, {named} paths named in the tree's files")
    return 0


if __name__ == "__main__":
    sys.exit(main())
