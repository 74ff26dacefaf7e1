#!/bin/sh
# Fails on an include that crosses the layering the wrong way:
#  - a header of a higher SDK library included by a lower one; the order is
#      runtime <- NAT library (no runtime) <- net <- device <- account
#      <- cloud <- media <- api
#    with the helper libraries of sdk/account/http (runtime and TLS only),
#    sdk/media/g711 (nothing) and sdk/runtime/tls (nothing: a leaf of
#    OpenSSL alone) below net;
#  - anything of sdk/ included by platform/ other than the TLS client
#    session of sdk/runtime/tls (PLATFORM_SDK below);
#  - anything of sdk/ included by app/ other than sdk/api/* and the runtime
#    value headers named in APP_RUNTIME below;
#  - the same for the function API header sdk/api/KivSDK.h, which holds what
#    a screen needs and nothing more (other records come through the sdk/api
#    headers that re-export them).
#
# Usage: tools/check-includes.sh   (run from anywhere; checks sdk, platform, app)
# Prints each finding as file:line and exits 1 when there is any.
set -eu
cd "$(dirname "$0")/.."
exec python3 - <<'PY'
import os
import re
import sys

# Each SDK library (its folder) and the libraries it may include, itself
# aside. A folder belongs to the longest library folder that is its prefix.
RUNTIME = 'sdk/runtime'
TLS = 'sdk/runtime/tls'
NAT = 'sdk/net/nat'
G711 = 'sdk/media/g711'
HTTP = 'sdk/account/http'
NET = 'sdk/net'
DEVICE = 'sdk/device'
ACCOUNT = 'sdk/account'
CLOUD = 'sdk/cloud'
MEDIA = 'sdk/media'
API = 'sdk/api'
BELOW = {
    RUNTIME: set(),
    TLS: set(),
    NAT: set(),
    G711: set(),
    HTTP: {RUNTIME, TLS},
    NET: {RUNTIME, NAT, HTTP, TLS},
}
BELOW[DEVICE] = BELOW[NET] | {NET, G711}
BELOW[ACCOUNT] = BELOW[DEVICE] | {DEVICE}
BELOW[CLOUD] = BELOW[ACCOUNT] | {ACCOUNT}
BELOW[MEDIA] = BELOW[CLOUD] | {CLOUD}
BELOW[API] = BELOW[MEDIA] | {MEDIA}

# The runtime's value headers that screens may include directly: result
# codes, local dates and times, the deployment settings record, the plain
# lock with its annotations, and the one JSON string quoting function.
# Everything else of the SDK reaches app/ through sdk/api (message ids:
# KivMsgIds.h; records and the video view: KivRecords.h; configuration
# records: KivConfig.h; functions: KivSDK.h).
APP_RUNTIME = {
    'sdk/runtime/XErrors.h',
    'sdk/runtime/XTime.h',
    'sdk/runtime/XSettings.h',
    'sdk/runtime/XThreadSafety.h',
    'sdk/runtime/XJsonQuote.h',
}

# The one library of sdk/ that platform/ may use: the TLS client session of
# the URL fetch, which itself uses nothing of the SDK.
PLATFORM_SDK = TLS

# The header the screens include for the functions.
PUBLIC_API = 'sdk/api/KivSDK.h'

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]((?:sdk|platform|app)/[^">]+)[">]')


def library(path):
    folder = os.path.dirname(path)
    best = None
    for lib in BELOW:
        if folder == lib or folder.startswith(lib + '/'):
            if best is None or len(lib) > len(best):
                best = lib
    return best


def finding(path, top):
    """The reason |path|'s include of |top|-rooted header is not allowed, or None."""
    target = library(top) if top.startswith('sdk/') else None
    if path == PUBLIC_API and top.startswith('sdk/') and not top.startswith('sdk/api/') and top not in APP_RUNTIME:
        return 'the function API header includes an SDK-internal header (re-export it through sdk/api)'
    if path.startswith('sdk/'):
        if not top.startswith('sdk/'):
            return 'the SDK includes outside sdk/'
        own = library(path)
        if own is None or target is None:
            return 'a header outside every SDK library'
        if target != own and target not in BELOW[own]:
            return f'include against the layering ({own} -> {target})'
    elif path.startswith('platform/'):
        if top.startswith('app/') or (top.startswith('sdk/') and target != PLATFORM_SDK):
            return 'platform/ includes the SDK or the application'
    elif path.startswith('app/'):
        if top.startswith('sdk/') and not top.startswith('sdk/api/') and top not in APP_RUNTIME:
            return 'a screen reaches past the API (use sdk/api)'
    return None


found = []
for top in ('sdk', 'platform', 'app'):
    for root, dirs, files in os.walk(top):
        dirs.sort()
        for name in sorted(files):
            if not name.endswith(('.cpp', '.h')):
                continue
            path = os.path.join(root, name)
            with open(path, encoding='utf-8', errors='replace') as f:
                for n, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    why = finding(path, m.group(1))
                    if why:
                        found.append(f'{path}:{n}: {why}: {line.strip()}')
for f in found:
    print(f)
if found:
    print(f'{len(found)} include(s) across the layering (see tools/check-includes.sh)', file=sys.stderr)
    sys.exit(1)
PY
