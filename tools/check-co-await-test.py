#!/usr/bin/env python3
"""Cases for check-co-await.py: what it must refuse and what it must let through."""

import importlib.util
import pathlib
import sys
import tempfile

found = importlib.util.spec_from_file_location("checker", pathlib.Path(__file__).with_name("check-co-await.py"))
checker = importlib.util.module_from_spec(found)
found.loader.exec_module(checker)

REFUSED = [
    "auto r = co_await onWorker([x] { return x; });",
    "co_await Box{c};",
    "co_await f(Box{c});",
    "co_await f(a, Box<int>{c});",
    "int n = 10'000; auto r = co_await onWorker([x] { return x; });",
    "auto a = u8'x'; auto r = co_await onWorker([x] { return x; });",
]
ALLOWED = [
    "auto job = [x] { return x; }; co_await onWorker(std::move(job));",
    "co_await onWorker([&] { return 1; });",
    "co_await f(box);",
    "int n = 10'000; co_await f(n);",
    "co_await [](int v) -> Task<void> { co_return; }(1);",
    "co_await items[i](x);",
]


def refused(line):
    with tempfile.NamedTemporaryFile("w", suffix=".cpp", delete=False) as f:
        f.write("void g() {\n" + line + "\n}\n")
    path = pathlib.Path(f.name)
    try:
        return bool(checker.check(path))
    finally:
        path.unlink()


failures = [f"not refused: {c}" for c in REFUSED if not refused(c)]
failures += [f"refused: {c}" for c in ALLOWED if refused(c)]
for f in failures:
    print(f, file=sys.stderr)
sys.exit(1 if failures else 0)
