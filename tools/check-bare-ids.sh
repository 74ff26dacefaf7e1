#!/bin/sh
# Fails when a message id is written as a bare number instead of its name:
# a `case` of a switch on a message id, a comparison of a message's id, or
# the id argument of a message built or posted (XMSG, SendResultToWnd,
# SendIntResultToWnd, NewApiMsg). Numbers below 1000 (commands, attribute
# keys, object system ids) are not message ids of the SDK's families.
#
# Usage: tools/check-bare-ids.sh [folder ...]   (default: sdk and app)
# Run from the top of the checkout; prints each finding as file:line and
# exits 1 when there is any.
set -eu
cd "$(dirname "$0")/.."
[ "$#" -gt 0 ] || set -- sdk app
exec python3 - "$@" <<'PY'
import os
import re
import sys

MIN_ID = 1000
SWITCH = re.compile(r'\bswitch\s*\((.*)\)\s*\{?')
# The switch is on a message id when its expression reads one.
ON_ID = re.compile(r'(->|\.)id\b|\bid\b|Id\b|\bnMsg\b|\bmsgId\b')
CASE = re.compile(r'\bcase\s+(-?\d+)\s*:')
COMPARE = re.compile(r'(?:->|\.)id\s*[!=]=\s*(\d+)\b|\b(\d+)\s*[!=]=\s*\w+(?:->|\.)id\b')
# Calls whose n-th argument (from 0) is a message id.
CALLS = {'XMSG': 1, 'SendResultToWnd': 2, 'SendIntResultToWnd': 1, 'NewApiMsg': 1}
CALL = re.compile(r'\b(?:new\s+)?(' + '|'.join(CALLS) + r')\s*\(')


def args_of(text, start):
    """Splits the argument list that opens at text[start] == '(' (first 4 args)."""
    depth, cur, out = 0, '', []
    for ch in text[start:]:
        if ch in '([{':
            depth += 1
            if depth == 1:
                continue
        elif ch in ')]}':
            depth -= 1
            if depth == 0:
                out.append(cur.strip())
                return out
        elif ch == ',' and depth == 1:
            out.append(cur.strip())
            cur = ''
            if len(out) > 4:
                return out
            continue
        cur += ch
    return out


def strip_comments(line):
    line = re.sub(r'"(\\.|[^"\\])*"', '""', line)
    return line.split('//', 1)[0]


def check(path, found):
    with open(path, encoding='utf-8', errors='replace') as f:
        lines = f.read().split('\n')
    switch_on_id = []  # (brace depth, on id) of the open switches
    depth = 0
    in_block = False
    for n, raw in enumerate(lines, 1):
        line = raw
        if in_block:
            if '*/' not in line:
                continue
            line = line.split('*/', 1)[1]
            in_block = False
        if '/*' in line and '*/' not in line.split('/*', 1)[1]:
            line = line.split('/*', 1)[0]
            in_block = True
        line = strip_comments(line)
        m = SWITCH.search(line)
        if m:
            switch_on_id.append((depth, bool(ON_ID.search(m.group(1)))))
        for c in CASE.finditer(line):
            if switch_on_id and switch_on_id[-1][1] and abs(int(c.group(1))) >= MIN_ID:
                found.append(f'{path}:{n}: bare id in a case: {raw.strip()}')
        for c in COMPARE.finditer(line):
            v = c.group(1) or c.group(2)
            if int(v) >= MIN_ID:
                found.append(f'{path}:{n}: bare id compared: {raw.strip()}')
        for c in CALL.finditer(line):
            joined = '\n'.join(strip_comments(l) for l in lines[n - 1:n + 4])
            start = joined.find('(', joined.find(c.group(0)) + len(c.group(0)) - 1)
            args = args_of(joined, start)
            k = CALLS[c.group(1)]
            if len(args) > k and re.fullmatch(r'\d+', args[k]) and int(args[k]) >= MIN_ID:
                found.append(f'{path}:{n}: bare id posted: {raw.strip()}')
        for ch in line:
            if ch == '{':
                depth += 1
            elif ch == '}':
                depth -= 1
                while switch_on_id and switch_on_id[-1][0] >= depth:
                    switch_on_id.pop()


found = []
for top in sys.argv[1:]:
    for root, _, files in os.walk(top):
        for name in sorted(files):
            if name.endswith(('.cpp', '.h')):
                check(os.path.join(root, name), found)
for f in found:
    print(f)
if found:
    print(f'{len(found)} bare message id(s); name them (see sdk/api/KivMsgIds.h)', file=sys.stderr)
    sys.exit(1)
PY
