#!/usr/bin/env python3
"""Fails when a product function is longer than a reader can hold: any over 120
lines, or more than ten over 80 (lines from the line of the opening brace to the
closing brace, lambdas counted with the function around them)."""

import os
import re
import sys

PRODUCT = ("mixer", "service", "platform", "asio", "drivertool", "protocol")
LONG, MOST_LONG, LONGEST = 80, 10, 120

def strip(src):
    # remove comments and string/char literals, keep newlines
    out=[];i=0;n=len(src)
    while i<n:
        c=src[i]
        if src.startswith('//',i):
            j=src.find('\n',i); i=n if j<0 else j; continue
        if src.startswith('/*',i):
            j=src.find('*/',i+2); j=n if j<0 else j+2
            out.append('\n'*src[i:j].count('\n')); i=j; continue
        if src.startswith('R"',i):
            m=re.match(r'R"([^(]*)\(',src[i:])
            if m:
                end=')'+m.group(1)+'"'; j=src.find(end,i); j=n if j<0 else j+len(end)
                out.append('""'+'\n'*src[i:j].count('\n')); i=j; continue
        if c=='"' or c=="'":
            j=i+1
            while j<n and src[j]!=c:
                if src[j]=='\\': j+=1
                j+=1
            out.append(c+c); i=j+1; continue
        out.append(c); i+=1
    return ''.join(out)

def measure(root, folders):
    res = []
    for top in folders:
        for d, _, fs in os.walk(os.path.join(root, top)):
            for f in fs:
                if not f.endswith(('.cpp', '.h')):
                    continue
                p = os.path.join(d, f)
                s = strip(open(p, errors='replace').read())
                stack = []
                for m in re.finditer(r'[{}]', s):
                    if m.group() == '{':
                        head = s[max(0, m.start() - 400):m.start()].rstrip()
                        isfunc = bool(re.search(r'\)\s*(const|noexcept|override|final|mutable|->\s*[\w:<>,\s\*&]+|\s)*$', head)) \
                            and not re.search(r'\b(if|for|while|switch|catch)\s*\([^;{}]*\)\s*$', head)
                        stack.append((m.start(), isfunc and not any(x[1] for x in stack)))
                    elif stack:
                        start, isf = stack.pop()
                        if isf:
                            lines = s.count('\n', start, m.start()) + 1
                            res.append((lines, os.path.relpath(p, root), s.count('\n', 0, start) + 1))
    return res


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else '.')
    res = sorted(measure(root, PRODUCT), reverse=True)
    over = [r for r in res if r[0] > LONGEST]
    long_ones = [r for r in res if r[0] > LONG]
    for lines, path, line in long_ones:
        print(f"{lines:4d} lines  {path}:{line}")
    print(f"{len(res)} functions, {len(long_ones)} over {LONG} lines (at most {MOST_LONG}), {len(over)} over {LONGEST} (none)")
    return 1 if over or len(long_ones) > MOST_LONG else 0


if __name__ == '__main__':
    sys.exit(main())
