#!/usr/bin/env python3
"""Lists the C++ functions under the given folders that are longer than the
limit (from the first line of the signature to the closing brace) and exits
1 when there is any.

A reader of braces, not a parser: comments, literals and preprocessor lines
are blanked first, then every brace opened at namespace or class level is
taken for a function body when what precedes it since the last statement
holds a parenthesis and no initializer's "=". Lambdas are counted inside the
function that holds them.

    function_length.py [--max N] FOLDER...
"""

import argparse
import pathlib
import re
import sys

SOURCE_ENDINGS = {".cpp", ".cc", ".h", ".hpp"}
RAW_STRING = re.compile(r'R"([^(\s]{0,16})\(')
SCOPE = re.compile(r"^(template\s*<.*>\s*)?(typedef\s+)?(class|struct|union|enum)\b", re.S)
IDENTIFIER = re.compile(r"([A-Za-z_~][A-Za-z0-9_]*(?:\s*::\s*~?[A-Za-z_][A-Za-z0-9_]*)*)\s*$")


def blank(text):
    """The text with comments, string and character literals and
    preprocessor lines turned into spaces, line breaks kept."""
    out = []
    i, n = 0, len(text)
    line_start = True
    while i < n:
        c = text[i]
        if line_start and c == "#":
            end = i
            while end < n and (text[end] != "\n" or text[end - 1] == "\\"):
                end += 1
            out.append(re.sub(r"[^\n]", " ", text[i:end]))
            i = end
            continue
        if c == "\n":
            line_start = True
            out.append(c)
            i += 1
            continue
        if not c.isspace():
            line_start = False
        if text.startswith("//", i):
            end = text.find("\n", i)
            end = n if end < 0 else end
            out.append(" " * (end - i))
            i = end
            continue
        if text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.append(re.sub(r"[^\n]", " ", text[i:end]))
            i = end
            continue
        raw = RAW_STRING.match(text, i) if c == "R" and (i == 0 or not text[i - 1].isalnum()) else None
        if raw:
            close = ")" + raw.group(1) + '"'
            end = text.find(close, raw.end())
            end = n if end < 0 else end + len(close)
            out.append('"' + re.sub(r"[^\n]", " ", text[i + 1 : end - 1]) + '"')
            i = end
            continue
        if c in "\"'":
            # A digit separator (1'000'000) is no character literal.
            if c == "'" and i > 0 and text[i - 1].isalnum() and i + 1 < n and text[i + 1].isalnum():
                out.append(" ")
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(c + " " * (min(j, n) - i - 1) + (c if j < n else ""))
            i = j + 1
            continue
        out.append(c)
        i += 1
    return "".join(out)


def without_template_head(preamble):
    """The preamble without a leading `template <...>`, whose defaults hold
    an "=" that is no initializer."""
    match = re.match(r"\s*template\s*<", preamble)
    if not match:
        return preamble
    depth, i = 1, match.end()
    while i < len(preamble) and depth:
        depth += {"<": 1, ">": -1}.get(preamble[i], 0)
        i += 1
    return without_template_head(preamble[i:])


def has_initializer(preamble):
    depth = 0
    for i, c in enumerate(preamble):
        if c in "([":
            depth += 1
        elif c in ")]":
            depth -= 1
        elif c == "=" and depth == 0:
            return True
    return False


def classify(preamble):
    text = preamble.strip()
    if re.search(r"\bnamespace\b", text) or (re.search(r"\bextern\b", text) and "(" not in text):
        return "scope"
    if SCOPE.match(text):
        return "scope"
    if re.search(r"\boperator\b", text):
        return "function"
    body = without_template_head(text)
    if has_initializer(body):
        return "other"
    return "function" if ")" in body else "other"


def function_name(preamble):
    head = preamble.split("(", 1)[0]
    match = IDENTIFIER.search(head)
    return match.group(1).replace(" ", "") if match else "(unnamed)"


def long_functions(path, limit):
    text = blank(path.read_text(encoding="utf-8", errors="replace"))
    found = []
    stack = []  # (kind, first line, preamble)
    preamble, preamble_line = "", None
    line = 1
    i = 0
    while i < len(text):
        c = text[i]
        at_scope = not stack or stack[-1][0] == "scope"
        if c == "\n":
            line += 1
        if c == "{":
            if at_scope:
                kind = classify(preamble)
                stack.append((kind, preamble_line or line, preamble))
                preamble, preamble_line = "", None
            else:
                stack.append(("inner", line, ""))
        elif c == "}":
            kind, first, opened = stack.pop() if stack else ("inner", line, "")
            if kind == "function" and line - first + 1 > limit:
                found.append((first, function_name(opened), line - first + 1))
            if not stack or stack[-1][0] == "scope":
                rest = text[i + 1 :].lstrip()
                # A member initialized with braces in a constructor's list:
                # the signature goes on to the body.
                if kind == "function" and rest[:1] in (",", "{"):
                    preamble, preamble_line = opened + "{}", first
                else:
                    preamble, preamble_line = "", None
        elif at_scope:
            if c == ";":
                preamble, preamble_line = "", None
            elif c == ":" and preamble.strip() in ("public", "private", "protected"):
                preamble, preamble_line = "", None
            else:
                if preamble_line is None and not c.isspace():
                    preamble_line = line
                preamble += c
        i += 1
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--max", type=int, default=80)
    parser.add_argument("folders", nargs="+")
    args = parser.parse_args()
    found = []
    for folder in args.folders:
        root = pathlib.Path(folder)
        for path in sorted(root.rglob("*")):
            if path.suffix in SOURCE_ENDINGS and path.is_file():
                for first, name, count in long_functions(path, args.max):
                    found.append(f"{path}:{first} {name}: {count} lines")
    for row in found:
        print(row)
    if found:
        print(f"{len(found)} function(s) over {args.max} lines", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
