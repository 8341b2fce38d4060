#!/usr/bin/env python3
"""Lists the C++ and JavaScript functions under the given folders that are
longer than the limit (from the first line of the signature to the closing
brace) and exits 1 when there is any.

A reader of braces, not a parser: comments, literals and preprocessor lines
are blanked first, then every brace opened at namespace or class level is
taken for a function body when what precedes it since the last statement
holds a parenthesis and no initializer's "=". Lambdas are counted inside the
function that holds them.

JavaScript (.mjs, .js) is read the same way with its own literals (template
texts, regular expressions): a brace opened at module, class or object-literal
level is a function body when what precedes it declares a function, an arrow
or a method; closures count inside the function that holds them. Tests
(*.test.mjs) and third-party code (folders named vendor or node_modules) are
not ours to measure.

    function_length.py [--max N] FOLDER...
"""

import argparse
import pathlib
import re
import sys

SOURCE_ENDINGS = {".cpp", ".cc", ".h", ".hpp"}
SCRIPT_ENDINGS = {".mjs", ".js"}
THIRD_PARTY = {"vendor", "node_modules"}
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


# ---------------------------------------------------------------- JavaScript

# After these a "/" starts a regular expression, not a division.
REGEX_AFTER = set("(,=:[!&|?{};+-*%<>~^")
REGEX_AFTER_WORDS = {"return", "typeof", "case", "in", "of", "new", "delete", "void", "throw", "yield", "await", "else", "do"}
CONTROL = re.compile(r"^(\}\s*)?(if|for|while|switch|try|else|finally|do|catch|with)\b")
JS_CLASS = re.compile(r"^(export\s+)?(default\s+)?(abstract\s+)?class\b")
# A script wrapped whole in a function run at once is a module in all but name.
JS_WRAPPER = re.compile(r"^[;!]?\(\s*(async\s+)?(function\b[^(]*\([^)]*\)|\([^)]*\)\s*=>)$")
JS_METHOD = re.compile(r"^((static|async|get|set|\*)\s*)*(#?[\w$]+|\[[^\]]*\])\s*\(.*\)$", re.S)


def _blanked(piece):
    return re.sub(r"[^\n]", " ", piece)


def _previous_significant(out):
    """The last character and the last word written before a "/"."""
    text = "".join(out[-64:]).rstrip()
    if not text:
        return "", ""
    word = re.search(r"[\w$]+$", text)
    return text[-1], word.group(0) if word else ""


def _skip_quoted(text, i):
    quote, j, n = text[i], i + 1, len(text)
    while j < n and text[j] != quote and text[j] != "\n":
        j += 2 if text[j] == "\\" else 1
    return min(j + 1, n)


def _skip_regex(text, i):
    j, n, in_class = i + 1, len(text), False
    while j < n and text[j] != "\n":
        c = text[j]
        if c == "\\":
            j += 2
            continue
        if c == "[":
            in_class = True
        elif c == "]":
            in_class = False
        elif c == "/" and not in_class:
            j += 1
            while j < n and (text[j].isalnum() or text[j] == "_"):
                j += 1
            return j
        j += 1
    return j


def _skip_template(text, i):
    """The end of the template text starting at i, its ${...} holes included."""
    j, n = i + 1, len(text)
    while j < n:
        c = text[j]
        if c == "\\":
            j += 2
        elif c == "`":
            return j + 1
        elif text.startswith("${", j):
            j = _skip_code(text, j + 2)
        else:
            j += 1
    return n


def _skip_code(text, i):
    """The end of a ${...} hole: past its closing brace."""
    depth, j, n = 1, i, len(text)
    while j < n:
        c = text[j]
        if c in "\"'":
            j = _skip_quoted(text, j)
        elif c == "`":
            j = _skip_template(text, j)
        elif text.startswith("//", j):
            end = text.find("\n", j)
            j = n if end < 0 else end
        elif text.startswith("/*", j):
            end = text.find("*/", j + 2)
            j = n if end < 0 else end + 2
        else:
            depth += {"{": 1, "}": -1}.get(c, 0)
            j += 1
            if depth == 0:
                return j
    return n


def blank_script(text):
    """JavaScript with comments, strings, template texts and regular
    expressions turned into spaces, line breaks kept."""
    out = []
    i, n = 0, len(text)
    if text.startswith("#!"):
        i = text.find("\n") if "\n" in text else n
        out.append(" " * i)
    while i < n:
        c = text[i]
        end = None
        if text.startswith("//", i):
            end = text.find("\n", i)
            end = n if end < 0 else end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
        elif c in "\"'":
            end = _skip_quoted(text, i)
        elif c == "`":
            end = _skip_template(text, i)
        elif c == "/":
            last, word = _previous_significant(out)
            if not last or last in REGEX_AFTER or word in REGEX_AFTER_WORDS:
                end = _skip_regex(text, i)
        if end is None:
            out.append(c)
            i += 1
        else:
            out.append(_blanked(text[i:end]))
            i = end
    return "".join(out)


def _unclosed(text):
    """Where the last bracket still open in `text` opens, or -1."""
    opened = []
    for i, c in enumerate(text):
        if c in "([":
            opened.append(i)
        elif c in ")]" and opened:
            opened.pop()
    return opened[-1] if opened else -1


def _open_brackets(text):
    return _unclosed(text) >= 0


def classify_script(preamble):
    text = preamble.strip()
    if JS_CLASS.match(text) or CONTROL.match(text) or text == "":
        return "scope"
    if text.endswith("=>") or re.search(r"\bfunction\b", text):
        return "function"
    if _open_brackets(text):
        return "other"
    if re.search(r"(=|:|\breturn|\bdefault)$", text):
        return "object"
    if JS_METHOD.match(text):
        return "function"
    return "other"


def script_function_name(preamble):
    text = preamble.strip()
    for pattern in (r"\bfunction\b\s*\*?\s*([\w$]+)", r"([\w$]+)\s*[:=]\s*(async\s+)?(function\b|\(|[\w$]+\s*=>)",
                    r"(#?[\w$]+)\s*\("):
        match = re.search(pattern, text)
        if match:
            return match.group(1)
    return "(unnamed)"


def _opening(preamble):
    """What a brace opened at module, class or object level is, and the
    preamble to go on with after it closes (None: the statement ended). A
    brace inside an unfinished call or parameter list (a callback, an
    object argument, a destructured parameter) belongs to that statement."""
    if JS_WRAPPER.match(preamble.strip()):
        return "scope", preamble
    start = _unclosed(preamble)
    if start < 0:
        return classify_script(preamble), None
    inner = preamble[start + 1 :]
    if inner.strip().endswith("=>") or re.search(r"\bfunction\b", inner):
        return "function", preamble
    return "object", preamble


def long_script_functions(path, limit):
    text = blank_script(path.read_text(encoding="utf-8", errors="replace"))
    found = []
    stack = []  # (kind, first line, preamble, preamble to go on with)
    preamble, preamble_line = "", None
    line = 1
    for c in text:
        at_scope = not stack or stack[-1][0] in ("scope", "object")
        if c == "\n":
            line += 1
        if c == "{":
            if at_scope:
                kind, resume = _opening(preamble)
                stack.append((kind, preamble_line or line, preamble, resume, preamble_line))
                preamble, preamble_line = "", None
            else:
                stack.append(("inner", line, "", None, None))
        elif c == "}":
            kind, first, opened, resume, resume_line = stack.pop() if stack else ("inner", line, "", None, None)
            if kind == "function" and line - first + 1 > limit:
                found.append((first, script_function_name(opened), line - first + 1))
            if resume is None:
                preamble, preamble_line = "", None
            else:
                preamble, preamble_line = resume + "{}", resume_line
        elif at_scope:
            if c == ";" or (c == "," and stack and stack[-1][0] == "object" and not _open_brackets(preamble)):
                preamble, preamble_line = "", None
            else:
                if preamble_line is None and not c.isspace():
                    preamble_line = line
                preamble += c
    return found


def sources(root):
    for path in sorted(root.rglob("*")):
        if not path.is_file() or THIRD_PARTY.intersection(path.relative_to(root).parts):
            continue
        if path.suffix in SOURCE_ENDINGS:
            yield path, long_functions
        elif path.suffix in SCRIPT_ENDINGS and not path.name.endswith((".test.mjs", ".test.js")):
            yield path, long_script_functions


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--max", type=int, default=80)
    parser.add_argument("folders", nargs="+")
    args = parser.parse_args()
    found = []
    for folder in args.folders:
        root = pathlib.Path(folder)
        for path, reader in sources(root):
            for first, name, count in reader(path, args.max):
                found.append(f"{path}:{first} {name}: {count} lines")
    for row in found:
        print(row)
    if found:
        print(f"{len(found)} function(s) over {args.max} lines", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
