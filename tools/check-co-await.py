#!/usr/bin/env python3
"""Refuses code that g++ 12 miscompiles: inside a co_await expression, a temporary lambda that captures by
value (or a braced aggregate temporary) is destroyed twice. Bind such a lambda or aggregate to a named local
first, then pass the local: `auto job = [x] { ... }; co_await onWorker(std::move(job));`."""

import pathlib
import re
import sys

LAMBDA = re.compile(r"\[([^\[\]]*)\]\s*(\(|\{|mutable\b|->)")
AGGREGATE = re.compile(r"co_await\s+[A-Za-z_][\w:<>]*\s*\{")
# A braced temporary passed as an argument: `f(Box{c})`, `f(a, Box<T>{c})`.
ARGUMENT = re.compile(r"[(,]\s*[A-Za-z_][\w:]*(?:<[^;{}()]*>)?\s*\{")


def strip(text):
    # Blank out comments and string/char literals, keeping line structure.
    out, i, n = [], 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i)); i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("".join(ch if ch == "\n" else " " for ch in text[i:j])); i = j
        elif text.startswith('R"', i):
            m = re.match(r'R"([^(]*)\(', text[i:])
            end = text.find(")" + (m.group(1) if m else "") + '"', i)
            j = n if end < 0 else end + len(m.group(1) if m else "") + 2
            out.append("".join(ch if ch == "\n" else " " for ch in text[i:j])); i = j
        elif c == "'" and is_digit_separator(text, i):
            out.append(c); i += 1
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c:
                j += 2 if text[j] == "\\" else 1
            out.append(c + " " * (j - i - 1) + c); i = j + 1
        else:
            out.append(c); i += 1
    return "".join(out)


def is_digit_separator(text, i):
    # `10'000`: the quote sits inside a number, which starts with a digit (`u8'x'` is a character literal).
    j = i - 1
    while j >= 0 and (text[j].isalnum() or text[j] in "_'."):
        j -= 1
    token = text[j + 1:i]
    return bool(token) and token[0].isdigit() and i + 1 < len(text) and text[i + 1].isalnum()


def captures_by_value(capture):
    parts = [p.strip() for p in capture.split(",") if p.strip()]
    return any(not (p.startswith("&") or p == "this") for p in parts)


def statement_end(text, start):
    depth = 0
    for j in range(start, len(text)):
        ch = text[j]
        if ch in "([{":
            depth += 1
        elif ch in ")]}":
            if depth == 0:
                return j
            depth -= 1
        elif ch == ";" and depth == 0:
            return j
    return len(text)


def check(path):
    text = strip(path.read_text(encoding="utf-8", errors="replace"))
    problems = []
    for m in re.finditer(r"\bco_await\b", text):
        end = statement_end(text, m.end())
        expr = text[m.start():end]
        line = text.count("\n", 0, m.start()) + 1
        for lam in LAMBDA.finditer(expr):
            before = expr[:lam.start()].rstrip()
            # An index or a lambda's own call, not an introducer: skip `x[i](`.
            if before and (before[-1].isalnum() or before[-1] in "_)]"):
                continue
            if captures_by_value(lam.group(1)):
                problems.append((line, "a lambda that captures by value"))
                break
        if AGGREGATE.match(expr) or ARGUMENT.search(expr):
            problems.append((line, "a braced temporary"))
    return problems


def main(roots):
    failed = False
    for root in roots:
        for path in sorted(pathlib.Path(root).rglob("*")):
            if path.suffix not in (".h", ".cpp") or not path.is_file():
                continue
            for line, what in check(path):
                failed = True
                print(f"{path}:{line}: error: {what} inside a co_await expression is destroyed twice by g++ 12; "
                      "bind it to a named local first", file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
