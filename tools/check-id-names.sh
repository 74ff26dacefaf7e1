#!/bin/sh
# Fails when one message id value has two names: every EMSG_ / ECMD_ name
# (the SDK's message family) and every DEVPTL_ name (the device protocol's)
# defined in sdk/ and app/ (an enum member or a constant) is collected, and
# a value of 1000 or more named twice within one family is reported with
# every place that names it. (Smaller numbers are objects' own timers,
# commands and attribute keys, which each object numbers for itself.)
#
# Usage: tools/check-id-names.sh   (run from anywhere)
set -eu
cd "$(dirname "$0")/.."
exec python3 - <<'PY'
import collections
import os
import re
import sys

MIN_ID = 1000
# A name given a number: an enum member (the last one may have no comma) or
# a constant.
DEF = re.compile(r'^\s*(?:(?:static\s+)?constexpr\s+int\s+)?((EMSG|ECMD|DEVPTL)_\w+)\s*=\s*(\d+)\s*(?:[,;]|//|$)', re.M)
FAMILY = {'EMSG': 'message', 'ECMD': 'message', 'DEVPTL': 'device protocol'}

names = collections.defaultdict(lambda: collections.defaultdict(set))
for top in ('sdk', 'app'):
    for root, dirs, files in os.walk(top):
        dirs.sort()
        for name in sorted(files):
            if not name.endswith(('.h', '.cpp')):
                continue
            path = os.path.join(root, name)
            with open(path, encoding='utf-8', errors='replace') as f:
                text = f.read()
            for m in DEF.finditer(text):
                value = int(m.group(3))
                if value >= MIN_ID:
                    line = text.count('\n', 0, m.start(1)) + 1
                    names[(FAMILY[m.group(2)], value)][m.group(1)].add(f'{path}:{line}')
found = 0
for (family, value), by_name in sorted(names.items()):
    if len(by_name) > 1:
        found += 1
        where = '; '.join(f'{n} ({", ".join(sorted(p))})' for n, p in sorted(by_name.items()))
        print(f'{family} id {value} has {len(by_name)} names: {where}')
if found:
    print(f'{found} id value(s) with more than one name (see tools/check-id-names.sh)', file=sys.stderr)
    sys.exit(1)
PY
