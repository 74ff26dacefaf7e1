"""What the page tests share: the control page's address and token, and
headless Chromium opened on a profile folder of the test's own.

Page (below) is what scenarios click and wait with: read its notes ("Page tests") before writing one.

A script in tests/<folder>/ reaches it with
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__))
                                    .rsplit(os.sep + "tests" + os.sep, 1)[0], "tests", "support"))
"""
import urllib.parse

from selenium import webdriver
from selenium.common.exceptions import TimeoutException
from selenium.webdriver.chrome.service import Service


def endpoint(url):
    """The page's token and its endpoint's base address (scheme://host:port)."""
    parts = urllib.parse.urlsplit(url)
    return urllib.parse.parse_qs(parts.query)["token"][0], f"{parts.scheme}://{parts.netloc}"


# How the page tests start headless Chromium (tests/support/PageScript.h starts one with these too).
CHROMIUM_FLAGS = ("--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
                  "--disable-background-networking", "--disable-component-update", "--disable-sync",
                  "--disable-dev-shm-usage")


def chromium(profile, width=500, height=700):
    """Headless Chromium with its profile in |profile|, the window width x height. When the test
    program runs one Chromium for all its scenarios ($BRINDLE_CHROMIUM, its DevTools address: a start
    of Chromium costs seconds), the scenario gets a new tab of that one, the only one open, and
    |profile| is not used."""
    import os
    opts = webdriver.ChromeOptions()
    opts.binary_location = "/usr/bin/chromium"
    shared = os.environ.get("BRINDLE_CHROMIUM")
    if not shared:
        for a in CHROMIUM_FLAGS + (f"--user-data-dir={profile}", f"--window-size={width},{height}"):
            opts.add_argument(a)
        return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=opts)
    opts.add_experimental_option("debuggerAddress", shared)
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=opts)
    # A tab of its own; what the scenarios before left open goes.
    old = driver.window_handles
    driver.switch_to.new_window("tab")
    mine = driver.current_window_handle
    for handle in old:
        driver.switch_to.window(handle)
        driver.close()
    driver.switch_to.window(mine)
    driver.set_window_size(width, height)
    return driver


def tree_of(base, token):
    """The endpoint's view tree, parsed."""
    import json
    import urllib.request
    req = urllib.request.Request(base + "/tree", headers={"X-Brindle-Token": token})
    with urllib.request.urlopen(req, timeout=30) as r:
        return json.loads(r.read().decode())


def views(node, pred):
    """Every view of a tree node (depth first) for which pred holds."""
    out = [node] if pred(node) else []
    for c in node.get("children", []):
        out += views(c, pred)
    return out


# ---- Page tests ----
#
# CI runs every test at once on few cores, so the page can lag the application by seconds: an
# element found on the page may already have moved or gone in the application, and a click on it
# then lands elsewhere. A touch can also be refused (an alert or a masking progress notice is up,
# or the screen ignores taps until it has appeared). Page.tap() therefore clicks a view only once
# the application has it in the same place in two tree reads and the page draws it there; it reads
# from the page's action log (window.actLog) which view the application gave the touch to, and taps
# again when it was not the view meant (or, with |done|, when done() does not follow). Scripts use
# it for every click that must be taken, and wait on the application's tree or on the page for the
# state that follows.

def texts(node):
    """The texts a view shows: its own and its subviews'."""
    out = [node[k] for k in ("text", "title", "placeholder") if isinstance(node.get(k), str)]
    for c in node.get("children", []):
        out += texts(c)
    return out


def kind_text(kind, text):
    """A predicate: a shown view of |kind| (any kind when None) that shows |text| (itself or in a
    subview), or whose image is |text|."""
    def pred(v):
        if (kind and v.get("kind") != kind) or v.get("hidden"):
            return False
        return text in texts(v) or v.get("image") == text or v.get("backgroundImage") == text
    return pred


def _matrix(n, outer):
    """The affine map (a, b, c, d, tx, ty) from view n's bounds to the window, given |outer|, its
    superview's: the view's own size about its centre, its transform about that centre (as the
    application places it and the page draws it)."""
    f = n.get("frame", [0, 0, 0, 0])
    t = n.get("transform")
    if t and n.get("size") and n.get("center"):
        (w, h), (cx, cy) = n["size"], n["center"]
    else:
        t, (w, h), (cx, cy) = None, f[2:4], (f[0] + f[2] / 2, f[1] + f[3] / 2)
    a, b, c, d, tx, ty = t or (1, 0, 0, 1, 0, 0)
    bx, by = n.get("bounds", [0, 0])
    # local -> superview: centre + T(local - bounds' centre)
    ox, oy = bx + w / 2, by + h / 2
    inner = (a, b, c, d, cx + tx - a * ox - c * oy, cy + ty - b * ox - d * oy)
    A, B, C, D, TX, TY = outer
    return (A * inner[0] + C * inner[1], B * inner[0] + D * inner[1],
            A * inner[2] + C * inner[3], B * inner[2] + D * inner[3],
            A * inner[4] + C * inner[5] + TX, B * inner[4] + D * inner[5] + TY)


def _box(n, m):
    """[x, y, w, h] in the window around view n's bounds, mapped by m."""
    f = n.get("frame", [0, 0, 0, 0])
    w, h = n["size"] if n.get("transform") and n.get("size") else f[2:4]
    bx, by = n.get("bounds", [0, 0])
    a, b, c, d, tx, ty = m
    xs, ys = [], []
    for x, y in ((bx, by), (bx + w, by), (bx, by + h), (bx + w, by + h)):
        xs.append(a * x + c * y + tx)
        ys.append(b * x + d * y + ty)
    return [min(xs), min(ys), max(xs) - min(xs), max(ys) - min(ys)]


def near_box(got, want, within=1.5):
    """|got| (a box or any list of numbers, None when not drawn) is |want| to within |within| in each."""
    return got is not None and len(got) == len(want) and all(abs(a - b) < within for a, b in zip(got, want))


def placed(window, pred):
    """[(view, [x, y, w, h] in window points, whole)] of the shown views pred accepts, depth first;
    the box is the one around the view as drawn, transforms on the way included; |whole| is False
    when a turn other than by quarters makes that box larger than the view."""
    out = []

    def walk(n, outer, plain):
        if n.get("hidden"):
            return
        m = _matrix(n, outer)
        plain = plain and (abs(m[1]) < 1e-9 and abs(m[2]) < 1e-9 or abs(m[0]) < 1e-9 and abs(m[3]) < 1e-9)
        if pred(n):
            out.append((n, _box(n, m), plain))
        for c in n.get("children", []):
            walk(c, m, plain)
    walk(window, (1, 0, 0, 1, 0, 0), True)
    return out


def _ids(node):
    out = {node.get("id")}
    for c in node.get("children", []):
        out |= _ids(c)
    return out


def _line(window, target_id):
    """The ids of the view |target_id|, its subviews and its superviews."""
    def walk(n, chain):
        if n.get("id") == target_id:
            return set(chain) | _ids(n)
        for c in n.get("children", []):
            got = walk(c, chain + [n.get("id")])
            if got:
                return got
        return None
    return walk(window, []) or set()


class TapNotTaken(Exception):
    pass


class WaitTimedOut(TimeoutException):
    """A Page.wait() that ran out of time; its text says what was there last (also in repr(), which
    the scenarios print)."""

    def __repr__(self):
        return f"WaitTimedOut({self.msg})"


class PageFault(AssertionError):
    """The page drew something a person should never see (a file name or a host path as text, a
    button with neither picture nor title)."""


# What every screen a scenario reaches must not show, checked in the page itself: visible text that
# is a picture's file name or a host path, buttons drawn (a background or a border) with neither
# a picture nor a title, and switches with a word on them. Returns the faults found, as short descriptions.
_CHECK_SCREEN = r"""
const screen = document.getElementById("screen");
const out = [];
const shown = el => {
  for (let e = el; e && e !== screen; e = e.parentElement) {
    const st = getComputedStyle(e);
    if (st.display === "none" || st.visibility === "hidden" || Number(st.opacity) === 0) return false;
  }
  const r = el.getBoundingClientRect(), s = screen.getBoundingClientRect();
  return r.width > 0 && r.height > 0 && r.right > s.left && r.left < s.right && r.bottom > s.top && r.top < s.bottom;
};
const walker = document.createTreeWalker(screen, NodeFilter.SHOW_TEXT);
for (let n = walker.nextNode(); n; n = walker.nextNode()) {
  const t = n.textContent.trim();
  if (!t || !shown(n.parentElement)) continue;
  if (/\.(png|jpe?g)$/i.test(t) || t.startsWith("/")) out.push("text " + JSON.stringify(t));
}
for (const b of screen.querySelectorAll("[data-button='1']")) {
  if (!shown(b)) continue;
  const st = getComputedStyle(b);
  const bg = st.backgroundColor.match(/[\d.]+/g) || ["0", "0", "0", "0"];
  const tinted = (bg.length < 4 || Number(bg[3]) > 0.05) && !(bg[0] > 240 && bg[1] > 240 && bg[2] > 240);
  const declares = b.dataset.declares === "1";  // the application gave it a picture or a title
  // A clear or white button with neither is a tap area. One in a list's row must lie over something
  // a person sees there (the row's picture, its text, a drawing, a coloured mark): a row's control
  // shows what a tap on it does. Elsewhere (a calendar's blank days, a tile left empty) it may lie
  // over nothing, as on the phone.
  const area = !tinted && !declares;
  if (area && !b.closest("[data-kind=TableViewCell]")) continue;
  // Its picture or title: its own, its subviews', or one laid over it (a tab's icon and label).
  const r = b.getBoundingClientRect(), cx = r.left + r.width / 2, cy = r.top + r.height / 2;
  const marks = area ? "img, .t > span, svg, canvas.drawing, .v" : "img, .t > span";
  const marked = [...screen.querySelectorAll(marks)].some(e => {
    if (e === b || !shown(e)) return false;
    // A picture still on its way (its source just changed: a progress ring's next step) is one;
    // one that failed to load ends complete with no width.
    if (e.tagName === "SPAN" && !e.textContent.trim()) return false;
    if (e.tagName === "IMG" && !(e.getAttribute("src") && (!e.complete || e.naturalWidth > 0))) return false;
    if (e.classList.contains("v")) {
      // A view counts by what it paints itself: a background colour.
      const bg = getComputedStyle(e).backgroundColor.match(/[\d.]+/g) || ["0", "0", "0", "0"];
      if (!(bg.length < 4 || Number(bg[3]) > 0.05)) return false;
    }
    const q = e.getBoundingClientRect(), x = q.left + q.width / 2, y = q.top + q.height / 2;
    if (x >= r.left && x <= r.right && y >= r.top && y <= r.bottom) return true;
    // A tap area smaller than the picture or the text it lies on (a bar's back area over its arrow
    // and title, a row's area over its text): that holds the area's centre. A coloured view holding
    // it does not count (the screen's own background holds every area's centre).
    return area && !e.classList.contains("v") && cx >= q.left && cx <= q.right && cy >= q.top && cy <= q.bottom;
  });
  if (!marked)
    out.push("button " + b.dataset.id + " (" + b.dataset.kind + ") " +
             (area ? "a clear tap area over nothing drawn" : "drawn without a picture or a title"));
}
// A text field's text or placeholder drawn under a picture of the field's own (its background
// laid over it): a person sees an empty box. The page paints later elements over earlier ones.
for (const f of screen.querySelectorAll("[data-kind=TextField]")) {
  const t = [...f.children].find(e => e.classList.contains("t"));
  const span = t && t.querySelector("span");
  if (!span || !span.textContent.trim() || !shown(span)) continue;
  const q = span.getBoundingClientRect(), x = q.left + q.width / 2, y = q.top + q.height / 2;
  for (const img of f.querySelectorAll("img")) {
    if (t.contains(img) || !shown(img) || !(t.compareDocumentPosition(img) & Node.DOCUMENT_POSITION_FOLLOWING)) continue;
    const r = img.getBoundingClientRect();
    if (x >= r.left && x <= r.right && y >= r.top && y <= r.bottom) {
      out.push("text field " + f.dataset.id + ": " + JSON.stringify(span.textContent.trim()) + " under the picture " + (img.dataset.name || img.dataset.role));
      break;
    }
  }
}
// A one-line label drawn narrower than its face (squeezed to the platform's measure) though its view
// has room for it: rows of one list look unlike ("Company" and "Forum" narrower than "Products").
for (const span of screen.querySelectorAll("[data-kind=Label] > .t > span")) {
  if (!span.textContent.trim() || !shown(span) || !/scaleX/.test(span.style.transform)) continue;
  // In layout pixels (offsetWidth), whatever scales the page as a whole.
  const t = span.parentElement, page = t.getBoundingClientRect().width / t.offsetWidth;
  const scale = span.getBoundingClientRect().width / span.offsetWidth / page;
  if (scale < 0.99 && span.offsetWidth <= t.offsetWidth + 0.5)
    out.push("label " + span.parentElement.parentElement.dataset.id + " " + JSON.stringify(span.textContent.trim()) + " squeezed to " + scale.toFixed(2) + " with room for its width");
}
// A switch with a word on it ("ON", "OFF": English on a Chinese screen, and over the row's text).
for (const sw of screen.querySelectorAll("[data-kind=Switch]")) {
  if (shown(sw) && sw.textContent.trim()) out.push("switch " + sw.dataset.id + " shows " + JSON.stringify(sw.textContent.trim()));
}
// Chinese text (a device's or a network's name) drawn as empty boxes: no face of the page has its
// characters, so each is drawn as the same box. A character drawn exactly like another one is such a box.
const glyph = (ch, family) => {
  const c = document.createElement("canvas");
  c.width = c.height = 32;
  const g = c.getContext("2d");
  g.font = "24px " + family;
  g.fillText(ch, 2, 26);
  return g.getImageData(0, 0, 32, 32).data.join(",");
};
const cjk = /[\u3400-\u9fff\uf900-\ufaff]/g;
const tried = new Set();
const walker2 = document.createTreeWalker(screen, NodeFilter.SHOW_TEXT);
for (let n = walker2.nextNode(); n; n = walker2.nextNode()) {
  const chars = [...new Set(n.textContent.match(cjk) || [])].slice(0, 2);
  if (!chars.length || !shown(n.parentElement)) continue;
  const family = getComputedStyle(n.parentElement).fontFamily, key = family + chars.join("");
  if (tried.has(key)) continue;
  tried.add(key);
  const other = chars[0] === "\u4e2d" ? "\u56fd" : "\u4e2d";
  if (glyph(chars[0], family) === glyph(chars.length > 1 ? chars[1] : other, family))
    out.push("text " + JSON.stringify(n.textContent.trim()) + " drawn as boxes (no face has its characters)");
}
return out;
"""


def in_sight(window, pred):
    """[(view, [x, y, w, h])] of the shown views pred accepts with the part of each a person sees:
    its window box (around it as drawn, transforms included) within the views around it that clip
    (a list hides a row scrolled out of it, a pull-to-refresh header above its top) and the screen;
    views nothing of which shows are left out."""
    out = []

    def walk(n, outer, clip):
        if n.get("hidden"):
            return
        m = _matrix(n, outer)
        x, y, w, h = _box(n, m)
        x0, y0 = max(x, clip[0]), max(y, clip[1])
        x1, y1 = min(x + w, clip[2]), min(y + h, clip[3])
        if pred(n) and x1 - x0 > 0.5 and y1 - y0 > 0.5:
            out.append((n, [x0, y0, x1 - x0, y1 - y0]))
        inner = (x0, y0, x1, y1) if n.get("clip") else clip
        for c in n.get("children", []):
            walk(c, m, inner)
    walk(window, (1, 0, 0, 1, 0, 0), (0, 0, 320, 568))
    return out


def _screen_name(window):
    """A short name of the screen: its navigation bar's title, else the kind of its top full-screen
    view."""
    import re
    # A title in the top bar: a text centred near the top (one that shows: not a list's
    # pull-to-refresh header hidden above the list's top).
    tops = [v.get("text") or v.get("title") for v, f in in_sight(window, lambda v: bool(v.get("text") or v.get("title")))
            if 15 <= f[1] and f[1] + f[3] <= 90 and abs(f[0] + f[2] / 2 - 160) < 60]
    tops = [t for t in tops if isinstance(t, str) and 0 < len(t) < 40]
    if tops:
        return re.sub(r"[^A-Za-z0-9]+", "-", tops[-1]).strip("-")[:40] or "screen"
    bars = [v for v, _, _ in placed(window, lambda v: v.get("kind") == "NavigationBar")]
    for bar in reversed(bars):
        words = [t for t in texts(bar) if t and len(t) < 40]
        if words:
            return re.sub(r"[^A-Za-z0-9]+", "-", words[0]).strip("-")[:40] or "screen"
    full = [v for v, f, _ in placed(window, lambda v: v.get("frame", [0, 0, 0, 0])[2] >= 300
                                    and v.get("frame", [0, 0, 0, 0])[3] >= 400)]
    titled = [t for v in reversed(full) for t in texts(v)[:1] if t and len(t) < 40]
    name = titled[0] if titled else (full[-1].get("kind") if full else "screen")
    return re.sub(r"[^A-Za-z0-9]+", "-", name).strip("-")[:40] or "screen"


# Where the page draws the view with this id: [x, y] in the screen, or null when it does not show it.
_DRAWN_AT = """
const screen = document.getElementById("screen");
const el = screen && [...screen.querySelectorAll("[data-id]")].find(e => e.dataset.id === arguments[0]);
if (!el || !el.getClientRects().length) return null;
if (el.checkVisibility && !el.checkVisibility({visibilityProperty: true, opacityProperty: true})) return null;
const r = el.getBoundingClientRect(), s = screen.getBoundingClientRect();
return [r.left - s.left, r.top - s.top];
"""


class Page:
    """A page scenario's driver, the endpoint behind it and the waits and taps it shares."""

    IGNORED = (LookupError, IndexError, OSError, ValueError, KeyError)

    def __init__(self, driver, url, timeout=60, scenario=None):
        import os
        import sys
        from selenium.common.exceptions import StaleElementReferenceException, WebDriverException
        self.driver = driver
        self.token, self.base = endpoint(url)
        self.timeout = timeout
        self._ignored = self.IGNORED + (StaleElementReferenceException, WebDriverException)
        # Screenshots of every screen reached go to $BRINDLE_SCREENS/<scenario>/<n>-<screen>.png (the
        # build folder's screens/, set for the page tests by CMake); none without it.
        # The script's folder and name ("account-browser_demo"): two folders may hold scripts of one name,
        # and each scenario empties its own screenshot folder when it starts.
        script = os.path.abspath(sys.argv[0])
        self.scenario = scenario or (os.path.basename(os.path.dirname(script)) + "-" +
                                     os.path.splitext(os.path.basename(script))[0])
        root = os.environ.get("BRINDLE_SCREENS")
        self.screens = os.path.join(root, self.scenario) if root else None
        if self.screens:
            import shutil
            shutil.rmtree(self.screens, ignore_errors=True)
            os.makedirs(self.screens, exist_ok=True)
        self.shots = 0
        self.faults = []
        self._last_screen = None
        self._depth = 0
        # One read of the application's tree serves every look at it within one check of a wait (and
        # the checks before a tap): a read costs the application a dump of its screen on its main
        # thread, and a condition often looks at several views. None while no such check runs.
        self._one = None
        # Texts that are data, not captions, though they look like bundle keys (a Wi-Fi name, say):
        # check_translated(), which every tap runs on the screen it taps, lets them be.
        self.data_texts = set()

    def shot(self, name=None):
        """Saves a screenshot of the page's screen as <n>-<name>.png (the screen's own name by
        default) and checks what it shows (no file name or host path as text, no button drawn
        without a picture or a title, no cut text, no list under the tab bar, no tab item past
        its bar, no big unknown picture); a fault raises PageFault. Returns the file's path (None when
        the scenario keeps no screenshots)."""
        import json
        import os
        # What a person sees: the latest tree drawn, its pictures arrived; named and signed by that tree.
        tree = self.settle()
        name = name or _screen_name(tree.get("window") or {})
        self._last_screen = self._signature(tree)
        faults = self.driver.execute_script(_CHECK_SCREEN)
        # What must not come back on any screen: a text cut where its view is too small for it (or
        # the page's font wider than the measure the layout took), a list running under the tab
        # bar, a tab bar without its background or with an item past its edge, a big picture the icon table does not know (a
        # picture's address taken for a bundle name).
        layout = self.driver.execute_script(_LAYOUT_FAULTS)
        layout["unknown pictures"] = unknown_pictures(self, least=40)
        faults += ["cut text " + json.dumps(t, ensure_ascii=False) for t in layout["cut"]] + layout["undertab"]
        faults += ["unknown picture " + json.dumps(n) for n in layout["unknown pictures"]]
        path = None
        self.shots += 1
        if self.screens:
            path = os.path.join(self.screens, f"{self.shots:02d}-{name}.png")
            self._picture(path)
        if self.screens:
            self._survey(path, layout)
        if faults:
            self.faults += [f"{name}: {f}" for f in faults]
            raise PageFault(f"screen {name}: " + json.dumps(faults))
        return path

    def _picture(self, path):
        """Saves the phone as the page draws it now into the PNG file |path|."""
        from selenium.webdriver.common.by import By
        phone = self.driver.find_element(By.ID, "phone")
        r = phone.rect
        if r["y"] + r["height"] <= self.driver.execute_script("return window.innerHeight"):
            phone.screenshot(path)
        else:  # the whole phone, also where the window is too small for it
            import base64
            shot = self.driver.execute_cdp_cmd("Page.captureScreenshot", {
                "format": "png", "captureBeyondViewport": True,
                "clip": {"x": r["x"], "y": r["y"], "width": r["width"], "height": r["height"], "scale": 1}})
            with open(path, "wb") as f:
                f.write(base64.b64decode(shot["data"]))

    def _survey(self, path, found):
        """Adds what a person may find wrong on the screen just saved (cut texts, pictures over texts,
        texts over texts, pictures past the screen's edge, big pictures the icon table does not know) to
        the scenario's layout.json, for a person
        going through the screenshots; the scenarios assert what must never come back."""
        import json
        import os
        found = {k: v for k, v in found.items() if v}
        if not found:
            return
        survey = os.path.join(self.screens, "layout.json")
        try:
            with open(survey, encoding="utf-8") as f:
                notes = json.load(f)
        except (OSError, ValueError):
            notes = {}
        notes[os.path.basename(path)] = found
        with open(survey, "w", encoding="utf-8") as f:
            json.dump(notes, f, ensure_ascii=False, indent=1)

    def settle(self, bound=5):
        """Waits (at most |bound| s) until the page has drawn the application's latest tree and its
        pictures (not videos, which stream) have arrived; returns that tree."""
        from selenium.common.exceptions import TimeoutException
        from selenium.webdriver.support.ui import WebDriverWait
        tree = self.tree()
        rev = tree.get("rev", 0)
        try:
            WebDriverWait(self.driver, bound, poll_frequency=0.05, ignored_exceptions=self._ignored).until(
                lambda d: d.execute_script(
                    "return (window.drawnRev || -1) >= arguments[0] && [...document.querySelectorAll("
                    "'#screen img:not([data-role=video])')].every(i => i.complete)", rev))
        except TimeoutException:
            pass
        return tree

    @staticmethod
    def _signature(tree):
        return (_screen_name(tree.get("window") or {}), tuple(a.get("title") for a in (tree.get("alerts") or [])))

    def _new_screen(self):
        """A screenshot when the screen (its name, its alerts) is not the one last saved."""
        if self._depth:
            return
        self._depth += 1
        try:
            with self._one_tree(join=True):  # the shot names the screen by the tree read here
                if self._signature(self.tree()) != self._last_screen:
                    self.shot()
        except PageFault:
            raise
        except self._ignored:
            pass
        finally:
            self._depth -= 1

    def tree(self):
        """The application's view tree: read anew, or the one read already in the current check
        (_one_tree)."""
        one = self._one
        if one is not None and one[0] is not None:
            return one[0]
        tree = tree_of(self.base, self.token)
        if one is not None:
            one[0] = tree
        return tree

    def _one_tree(self, join=False):
        """A context in which every tree() reads the application's tree once: one check of a
        condition. A check inside it (a wait inside a condition) has its own, unless it |join|s the
        one around it; an action (press) ends the one read so far."""
        import contextlib
        if join and self._one is not None:
            return contextlib.nullcontext()

        @contextlib.contextmanager
        def scope():
            outer, self._one = self._one, [None]
            try:
                yield
            finally:
                self._one = outer
                if outer is not None:
                    outer[0] = None  # the inner check may have acted: the outer one reads anew
        return scope()

    def window(self):
        return self.tree().get("window") or {}

    def find(self, pred):
        """The shown views of the application's tree that pred accepts."""
        return [v for v, _, _ in placed(self.window(), pred)]

    def view(self, pred):
        found = self.find(pred)
        if not found:
            raise LookupError("no such view")
        return found[0]

    def has(self, pred):
        return bool(self.find(pred))

    def drawn_box(self, view_id):
        """[x, y, width, height] of the box the page draws view |view_id| in, relative to the screen
        and turns included (WebDriver's element rect leaves transforms out), read in one script so a
        redraw in between cannot leave a stale element; None while the page has no such element."""
        return self.driver.execute_script(
            "const el = document.querySelector(arguments[0]); if (!el) return null;"
            "const r = el.getBoundingClientRect(), s = document.getElementById('screen').getBoundingClientRect();"
            "return [r.left - s.left, r.top - s.top, r.width, r.height];", f"#screen [data-id='{view_id}']")

    def drawn_as(self, name, icon):
        """The page draws the picture |name| as the icon theme's glyph |icon| (the glyph file is in the
        SVG the endpoint serves for the name), and shows it loaded."""
        import base64
        import urllib.request
        with open("/usr/share/icons/Adwaita/scalable/" + icon + "-symbolic.svg", "rb") as f:
            glyph = base64.b64encode(f.read()).decode()
        req = urllib.request.Request(self.base + "/icon/" + urllib.parse.quote(name),
                                     headers={"X-Brindle-Token": self.token})
        with urllib.request.urlopen(req, timeout=30) as r:
            if glyph not in r.read().decode():
                return False
        return self.driver.execute_script(
            "return [...document.querySelectorAll('#screen img[data-role=icon]')].some(i => i.dataset.name === "
            "arguments[0] && i.complete && i.naturalWidth > 0 && i.checkVisibility())", name)

    def wait(self, cond, timeout=None, seen=None, quiet=False):
        """Waits until cond() is true (exceptions of a moving page count as not yet); returns it.
        A time-out raises TimeoutException saying what was there last, so that a wait that fails on
        a busy machine explains itself: seen() when given (the state of the views waited on), what
        cond() last raised, the screen, its alerts, its progress indicator and the texts it shows,
        the page's last touches with the application's answers, and a screenshot saved then.
        |quiet| leaves that out, for a wait whose time-out the caller expects (a tap tried again)."""
        from selenium.webdriver.support.ui import WebDriverWait
        last = {"error": None}

        def probe(_):
            try:
                with self._one_tree():
                    got = cond()
            except self._ignored as e:
                last["error"] = e
                raise
            last["error"] = None
            return got
        bound = timeout or self.timeout
        try:
            return WebDriverWait(self.driver, bound, poll_frequency=0.1, ignored_exceptions=self._ignored).until(probe)
        except TimeoutException as e:
            if quiet:
                raise
            raise WaitTimedOut(self._timed_out(bound, seen, last["error"])) from e

    def _timed_out(self, bound, seen, error):
        """What a wait that timed out after |bound| s saw last (see wait())."""
        import json
        import os
        import tempfile
        lines = [f"nothing came within {bound} s"]
        if error is not None:
            lines.append(f"the condition last raised {error!r}")
        if seen:
            try:
                lines.append(f"seen last: {seen()}")
            except Exception as e:
                lines.append(f"seen last: not readable ({e!r})")
        name = "screen"
        try:
            tree = self.tree()
            window = tree.get("window") or {}
            name = _screen_name(window)
            lines.append(f"screen {name}")
            for a in tree.get("alerts") or []:
                lines.append("alert " + json.dumps({k: a.get(k) for k in ("title", "message")}, ensure_ascii=False))
            if tree.get("hud"):
                lines.append("progress indicator " + json.dumps(tree["hud"], ensure_ascii=False))
            words = [v.get("text") or v.get("title") for v, _ in in_sight(
                window, lambda v: isinstance(v.get("text") or v.get("title"), str) and bool(v.get("text") or v.get("title")))]
            lines.append("texts in sight " + json.dumps(words[:80], ensure_ascii=False))
        except Exception as e:
            lines.append(f"no tree: {e!r}")
        try:
            touches = [(a["n"], (a.get("body") or {}).get("phase"), (a.get("body") or {}).get("points"), a.get("answer"))
                       for a in self.acts() if a.get("path") == "/touch"][-6:]
            lines.append("last touches (n, phase, points, answer) " + json.dumps(touches, ensure_ascii=False))
        except Exception as e:
            lines.append(f"no action log: {e!r}")
        try:
            if self.screens:
                path = os.path.join(self.screens, f"timeout-{self.shots:02d}-{name}.png")
            else:
                fd, path = tempfile.mkstemp(prefix=f"{self.scenario}-timeout-", suffix=".png")
                os.close(fd)
            self._picture(path)
            lines.append(f"screenshot {path}")
        except Exception as e:
            lines.append(f"no screenshot: {e!r}")
        return "\n".join(lines)

    def acts(self, after=0):
        return [a for a in self.driver.execute_script("return window.actLog || []") if a["n"] > after]

    def _steady(self, pred, index):
        """Waits until the view holds still in the application and the page draws it there; returns
        (view, window frame, its line of ids)."""
        last = [None]
        drawn = {"at": "not read"}

        def ready():
            window = self.window()
            found = placed(window, pred)
            if len(found) <= index:
                last[0] = None
                return False
            v, f, whole = found[index]
            key = (v.get("id"), tuple(round(c, 1) for c in f))
            seen, last[0] = last[0], key
            if seen != key:
                return False
            # One script, so that the page cannot draw anew between finding the element and
            # reading its place (a playing video redraws the page several times a second).
            at = drawn["at"] = self.driver.execute_script(_DRAWN_AT, str(v["id"]))
            if not at:
                return False
            if whole and (abs(at[0] - f[0]) > 1.5 or abs(at[1] - f[1]) > 1.5):
                return False
            return v, f, _line(window, v["id"])
        return self.wait(ready, seen=lambda: f"the view (id, frame) {last[0]}, drawn at {drawn['at']}")

    def center(self, pred, index=0):
        """The middle of the view pred accepts, in window points, once it holds still and the page
        draws it there."""
        _, f, _ = self._steady(pred, index)
        return f[0] + f[2] / 2, f[1] + f[3] / 2

    def press(self, path, hold=0, until=None):
        """One finger along window points (a click when |path| has one point), |hold| s down at the
        first point, or with |until| down there until until() holds (a wait: for a person who holds a
        button until something happens, such as a talk button until the other side hears them)."""
        from selenium.webdriver.common.actions.action_builder import ActionBuilder
        from selenium.webdriver.common.by import By
        if self._one is not None:
            self._one[0] = None  # what follows a touch is read anew
        r = self.driver.find_element(By.ID, "screen").rect  # the page is not scrolled
        actions = ActionBuilder(self.driver)
        p = actions.pointer_action
        p.move_to_location(round(r["x"] + path[0][0]), round(r["y"] + path[0][1]))
        p.pointer_down()
        if until:
            actions.perform()  # the finger stays down: the browser keeps the pointer's state
            self.wait(until)
            actions = ActionBuilder(self.driver)
            p = actions.pointer_action
        elif hold:
            p.pause(hold)
        for x, y in path[1:]:
            p.move_to_location(round(r["x"] + x), round(r["y"] + y))
        p.pointer_up()
        actions.perform()

    def tap(self, pred, done=None, index=0, tries=5, patience=15):
        """Taps the view pred accepts (the index-th, depth first), as a finger would, until the
        application gave the touch to it (and, with |done|, until done() holds within |patience| s)."""
        def held():
            try:
                with self._one_tree():
                    return done()
            except self._ignored:
                return False
        from selenium.common.exceptions import TimeoutException
        from selenium.webdriver.common.by import By
        # The screen the tap is made on, and below the one it leads to, are saved and checked
        # (between taps, never inside a wait a scenario times), both on one read of the tree.
        with self._one_tree():
            self._new_screen()
            check_translated(self, self.data_texts)
        for _ in range(tries):
            if done and held():
                self._new_screen()
                return
            _, f, line = self._steady(pred, index)
            before = max([a["n"] for a in self.acts()] or [0])
            # The page draws the view there, and redraws often: the click goes to the place, which
            # a redraw cannot take from under it.
            r = self.driver.find_element(By.ID, "screen").rect
            x0, y0 = max(f[0], 0), max(f[1], 0)
            x1, y1 = min(f[0] + f[2], r["width"]), min(f[1] + f[3], r["height"])
            self.press([((x0 + x1) / 2, (y0 + y1) / 2)])
            try:
                began, ended = self.wait(lambda: self._touch_after(before), patience, quiet=True)
            except TimeoutException:
                continue  # the page sent no touch
            if began["answer"].get("blockedBy") or not (
                    began["answer"].get("hit") in line or ended["answer"].get("hit") in line):
                continue  # refused, or another view took it
            if not done:
                self._new_screen()
                return
            try:
                self.wait(held, patience, quiet=True)
                self._new_screen()
                return
            except TimeoutException:
                pass
        raise TapNotTaken(f"the tap was not taken, or nothing followed it, {tries} times")

    def _touch_after(self, n):
        """(began, ended) of the first touch the page sent after action n, once it ended."""
        began = ended = None
        for a in self.acts(n):
            if a["path"] != "/touch":
                continue
            phase = (a.get("body") or {}).get("phase")
            if phase == "began" and began is None:
                began = a
            elif phase in ("ended", "cancelled") and began is not None:
                ended = a
                return began, ended
        return None

    def dump(self, limit=40):
        """The tree and the page's last actions, for a failure report."""
        import json
        lines = []
        try:
            for a in self.acts()[-limit:]:
                lines.append("act " + json.dumps(a))
        except Exception as e:
            lines.append(f"no action log: {e!r}")
        try:
            lines.append(json.dumps(self.tree())[:20000])
        except Exception as e:
            lines.append(f"no tree: {e!r}")
        return "\n".join(lines)

    def alert(self, title):
        """Presses the button |title| of the top alert once the page draws that alert, and waits
        until the application has taken it (the alert is gone or another is on top)."""
        from selenium.webdriver.common.by import By

        def top():
            alerts = self.tree().get("alerts") or []
            return alerts[-1] if alerts else None

        def press():
            a = top()
            if not a or title not in [b.get("title") for b in a.get("buttons", [])]:
                return False
            found = [b for b in self.driver.find_elements(By.CSS_SELECTOR, f".alert[data-id='{a['id']}'] button")
                     if b.is_displayed() and b.text.strip() == title]
            if not found:
                return False
            found[0].click()
            return a["id"]
        self._new_screen()
        pressed = self.wait(press)
        self.wait(lambda: (top() or {}).get("id") != pressed)
        self._new_screen()


SPORTS_SETTINGS_TAG = 9002  # the sports camera screen's settings button


def log_in_by_typing(page, url, user, password):
    """Opens the page at |url| and logs in on the login screen as a person does: taps each field and types
    into it key by key, then presses Enter (the page must show the login screen)."""
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.keys import Keys

    def typed(text):
        for ch in text:
            ActionChains(page.driver).send_keys(ch).perform()

    def field(text):
        return kind_text("TextField", text)

    def focused(secure=False):
        return lambda: page.has(lambda v: v.get("kind") == "TextField" and v.get("focused")
                                and bool(v.get("secure")) == secure)

    page.driver.get(url)
    page.tap(field("Enter the user name"), done=focused())
    typed(user)
    page.wait(lambda: page.has(field(user)))
    page.tap(field("Enter the password"), done=focused(secure=True))
    typed(password)
    page.wait(lambda: page.has(field("\u2022" * len(password))))
    ActionChains(page.driver).send_keys(Keys.ENTER).perform()


def open_sports_settings(page):
    """On the sports camera screen: closes the empty-password tip when it shows, then presses the
    settings button of the title bar (a transparent button over the settings picture)."""
    def tips():
        return [b for t in page.find(lambda v: v.get("kind") == "MZ_PRPB_AlertView")
                for b in views(t, lambda v: v.get("kind") == "Button" and v.get("title"))]

    def button(v):
        return v.get("tag") == SPORTS_SETTINGS_TAG

    page.wait(lambda: page.has(button) or tips())
    for _ in range(5):
        for ok in tips():
            page.tap(lambda v, i=ok["id"]: v.get("id") == i, done=lambda: not tips())
        try:
            page.tap(button, done=lambda: not page.has(button) or bool(tips()))
        except (TapNotTaken, LookupError):
            continue
        if not page.has(button):
            return
    raise TapNotTaken("the sports camera's settings did not open")


def covering(page, x, y, pred=lambda v: True):
    """A predicate for the view that now covers window point (x, y) on top of the others pred
    accepts (the last depth first), named by its id; LookupError while there is none."""
    hits = [v for v, f, _ in placed(page.window(), pred) if f[0] <= x < f[0] + f[2] and f[1] <= y < f[1] + f[3]]
    if not hits:
        raise LookupError(f"no view at {x}, {y}")
    found = hits[-1]["id"]
    named = lambda v: v.get("id") == found  # noqa: E731
    named.view_id = found
    return named


def repeat(page, act, done, tries=5, patience=15):
    """Does act() (a drag, say) until done() holds within |patience| s of it, at most |tries| times;
    for gestures the page cannot check itself (tap() checks taps)."""
    from selenium.common.exceptions import TimeoutException

    def held():
        try:
            return done()
        except page._ignored:
            return False
    for _ in range(tries):
        if held():
            return
        act()
        try:
            page.wait(held, patience, quiet=True)
            return
        except TimeoutException:
            pass
    raise TapNotTaken(f"nothing followed the gesture, {tries} times")


def over(page, pred, kind="Button"):
    """A predicate for the view of |kind| on top at the middle of the view pred accepts, once that
    holds still: what a finger on it touches (a clear button laid over a label, say). When another
    such view lies over that one's own middle (an icon button on a tab's button), that one, and so
    on: tap() presses the middle of the view it is given."""
    def of_kind(v):
        return v.get("kind") == kind
    found = covering(page, *page.center(pred), of_kind)
    for _ in range(4):
        top = covering(page, *page.center(found), of_kind)
        if top.view_id == found.view_id:
            break
        found = top
    return found


def tap_segment(page, title, done=lambda: True):
    """Taps the segment |title| of the shown segmented control where the page draws it, until the
    application has selected it and done() holds."""
    from selenium.webdriver.common.by import By

    def control(v):
        return v.get("kind") == "SegmentedControl" and title in v.get("items", [])

    def act():
        c = page.view(control)
        page.center(control)
        els = page.driver.find_elements(By.CSS_SELECTOR, f"#screen [data-id='{c['id']}'] .seg")
        r, s = els[c["items"].index(title)].rect, page.driver.find_element(By.ID, "screen").rect
        page.press([(r["x"] - s["x"] + r["width"] / 2, r["y"] - s["y"] + r["height"] / 2)])

    def picked():
        c = page.view(control)
        return c.get("selectedIndex") == c["items"].index(title) and done()
    repeat(page, lambda: page.wait(lambda: act() or True), picked)


def last_act(page):
    """The number of the page's latest action (0 before any)."""
    return max([a["n"] for a in page.acts()] or [0])


def touch_after(page, n):
    """(began, ended) of the first whole touch the page sent after action n, or None yet."""
    return page._touch_after(n)


def press_until(page, pred, done, tries=5, patience=15):
    """Presses the middle of the view pred accepts, once it holds still where the page draws it,
    until done() holds within |patience| s: for a view whose touch the application answers
    only when it ends, naming by then the screen the tap opened (a table row that opens one)."""
    def act():
        page.press([page.center(pred)])
    repeat(page, act, done, tries, patience)


def devemu_command(port_file, line):
    """One line to devemu's control socket (its port in |port_file|); its answer after "OK"."""
    import socket
    with open(port_file) as f:
        port = int(f.read())
    with socket.create_connection(("127.0.0.1", port), timeout=10) as c:
        c.sendall((line + "\n").encode())
        buf = b""
        while not buf.endswith(b"\n"):
            chunk = c.recv(4096)
            if not chunk:
                break
            buf += chunk
    answer = buf.decode().strip()
    if not answer.startswith("OK"):
        raise LookupError(answer)
    return answer[2:].strip()


def record_huds(page):
    """Makes the page keep every progress indicator text it draws (success and error texts with
    their marks, as drawn), so that a script sees indicator states too short to be caught by reading
    the tree; huds_drawn() reads them. Call it again after the page is loaded anew."""
    page.driver.execute_script("""
        if (window.hudsDrawn) return;
        window.hudsDrawn = [];
        const screen = document.getElementById("screen");
        const note = () => {
          const h = screen.querySelector(":scope > .hud");
          const text = h ? h.textContent : null;
          const list = window.hudsDrawn;
          if (text !== null && list[list.length - 1] !== text) list.push(text);
          if (text === null && list.length && list[list.length - 1] !== null) list.push(null);
        };
        new MutationObserver(note).observe(screen, {childList: true});
        note();""")


def huds_drawn(page):
    """The indicator texts the page has drawn since record_huds(), in order (None where it was gone)."""
    return page.driver.execute_script("return window.hudsDrawn || []")


def notices_since(page, after=0):
    """The timed notices (success and error texts of the progress indicator) the application showed
    after notice number |after|, oldest first, as {"n", "kind", "status"}: the tree lists the last
    few, so a notice shown 1.5 s while the script waited elsewhere is still found."""
    return [n for n in page.tree().get("notices", []) if n["n"] > after]


def last_notice(page):
    """The number of the last notice shown so far (0 before the first): pass it to notices_since."""
    shown = page.tree().get("notices", [])
    return shown[-1]["n"] if shown else 0


# ---- Pictures of the page ----

def png_rgb(data):
    """(width, height, pixels) of a PNG screenshot (8-bit RGB or RGBA, not interlaced), pixels a
    list of rows of (r, g, b) tuples; for checking what the page shows without an imaging library."""
    import struct
    import zlib
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat, width = 8, b"", 0
    while pos < len(data):
        n, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if kind == b"IHDR":
            width, height, depth, ctype, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert depth == 8 and ctype in (2, 6) and not interlace, (depth, ctype, interlace)
            bpp = 4 if ctype == 6 else 3
        elif kind == b"IDAT":
            idat += body
        pos += 12 + n
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, prev = [], bytearray(stride)
    for y in range(height):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[x * bpp:x * bpp + 3]) for x in range(width)])
        prev = line
    return width, height, rows


def element_png(page, view_id):
    """A screenshot (PNG bytes) of the page's drawing of the view |view_id|. A redraw between finding
    the element and its shot replaces it (a playing video redraws the page several times a second, more
    often than a busy machine takes the shot): then it is found and shot again."""
    from selenium.webdriver.common.by import By
    return page.wait(
        lambda: page.driver.find_element(By.CSS_SELECTOR, f"#screen [data-id='{view_id}']").screenshot_as_png)


def share_of(rows, colour, tolerance=12, step=2):
    """The share of pixels (every |step|-th in each direction) within |tolerance| of |colour|."""
    hit = total = 0
    for row in rows[::step]:
        for p in row[::step]:
            total += 1
            hit += all(abs(p[i] - colour[i]) <= tolerance for i in range(3))
    return hit / max(total, 1)


def differ(a, b, tolerance=24):
    """Whether two pictures of one size differ somewhere by more than |tolerance|."""
    return any(abs(p[i] - q[i]) > tolerance for ra, rb in zip(a, b) for p, q in zip(ra[::2], rb[::2])
               for i in range(3))


def content_box(rows, background, tolerance=16):
    """(x0, y0, x1, y1) of the picture drawn over |background|: the rows more than half of whose
    pixels are not the background, and the columns more than half of whose pixels in those rows are
    not (a caption or a button laid over the view does not count); None when there is none."""
    def off(p):
        return any(abs(p[i] - background[i]) > tolerance for i in range(3))
    full = [y for y, row in enumerate(rows) if sum(map(off, row)) * 2 > len(row)]
    if not full:
        return None
    width = len(rows[0])
    cols = [x for x in range(width) if sum(off(rows[y][x]) for y in full) * 2 > len(full)]
    if not cols:
        return None
    return (min(cols), min(full), max(cols) + 1, max(full) + 1)

def picture_shown(page, view_id):
    """Whether the page draws the decoded picture of the view |view_id| (loaded, not blank)."""
    return bool(page.driver.execute_script(
        "const i = document.querySelector(`#screen [data-id='${arguments[0]}'] > img[data-role=picture]`);"
        "return !!i && i.complete && i.naturalWidth > 0 && getComputedStyle(i).visibility !== 'hidden';",
        str(view_id)))


_NEUTRAL = {}


def unknown_pictures(page, least=0):
    """The picture names of the page's screen drawn as the neutral glyph (a name the icon table does
    not know), among the shown pictures at least |least| points on their shorter side: a big one is
    a missing picture a person notices."""
    import urllib.parse
    import urllib.request

    def svg(name):
        if name not in _NEUTRAL:
            req = urllib.request.Request(page.base + "/icon/" + urllib.parse.quote(name),
                                         headers={"X-Brindle-Token": page.token})
            with urllib.request.urlopen(req, timeout=30) as r:
                _NEUTRAL[name] = r.read()
        return _NEUTRAL[name]
    names = page.driver.execute_script(
        "return [...document.querySelectorAll('#screen img[data-role=icon]')].filter(i => {"
        "  const r = i.getBoundingClientRect(); return i.checkVisibility() && Math.min(r.width, r.height) >= arguments[0];"
        "}).map(i => i.dataset.name)", least)
    neutral = svg("zzz_0.png")  # a name no entry takes
    return sorted({n for n in names if n and svg(n) == neutral})


def _luminance(p):
    def lin(c):
        c = c / 255
        return c / 12.92 if c <= 0.03928 else ((c + 0.055) / 1.055) ** 2.4
    return 0.2126 * lin(p[0]) + 0.7152 * lin(p[1]) + 0.0722 * lin(p[2])


def contrast(a, b):
    """The contrast ratio of two colours (1 to 21), as the web's accessibility guidelines measure it."""
    la, lb = sorted((_luminance(a), _luminance(b)), reverse=True)
    return (la + 0.05) / (lb + 0.05)


def mark_contrast(page, view_id):
    """How well the view |view_id|'s mark (its glyph or text) stands out from what lies under it, as
    drawn: the contrast of the pixel most unlike the view's edge colour (its background) to that
    colour. A white glyph on a white bar measures about 1."""
    from collections import Counter
    _, _, rows = png_rgb(element_png(page, view_id))
    h, w = len(rows), len(rows[0])
    edge = [rows[0][x] for x in range(w)] + [rows[h - 1][x] for x in range(w)] + \
        [rows[y][0] for y in range(h)] + [rows[y][w - 1] for y in range(h)]
    bg = Counter(edge).most_common(1)[0][0]
    return max(contrast(p, bg) for row in rows for p in row)


# ---- Texts on screen ----

_KEY_LIKE = None
_BUNDLE_KEYS = None


def _language_file(name):
    """The (key, text) lines of the bundle's language file |name|, in order."""
    import os
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "app", "bundle", name)
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            key, eq, text = line.rstrip("\r\n").partition("=")
            if eq:
                yield key, text


def _bundle_keys():
    """{key: its texts} of the bundle's language files (en.txt, zh_CN.txt) and string tables."""
    global _BUNDLE_KEYS
    if _BUNDLE_KEYS is None:
        import glob
        import os
        import plistlib
        bundle = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "app", "bundle")
        keys = {}
        for name in ("en.txt", "zh_CN.txt"):
            for key, text in _language_file(name):
                keys.setdefault(key, set()).add(text)
        for path in glob.glob(os.path.join(bundle, "*.lproj", "Localizable.strings")):
            with open(path, "rb") as f:
                for key, text in plistlib.load(f).items():
                    keys.setdefault(key, set()).add(text)
        _BUNDLE_KEYS = keys
    return _BUNDLE_KEYS


_EN = None


def tr(key):
    """The English text of a bundle key (en.txt), as a screen of a program that loads it shows it; the key
    itself when en.txt has none."""
    global _EN
    if _EN is None:
        _EN = {}
        for k, text in _language_file("en.txt"):
            _EN.setdefault(k, text)
    return _EN.get(key, key)


def untranslated(window, allowed=()):
    """The texts shown in |window| (a tree's window) that are a bundle key in place of its text (a key of
    the language files or string tables that is none of its own texts) or look like one (words joined by
    "_", such as "Smart_Socket"); |allowed| names texts that are data, not captions (a Wi-Fi name, say)."""
    import re
    global _KEY_LIKE
    if _KEY_LIKE is None:
        _KEY_LIKE = re.compile(r"[A-Za-z]+(_[A-Za-z0-9]+)+")
    keys = _bundle_keys()
    found = []
    for view, _, _ in placed(window, lambda v: True):
        for k in ("text", "title", "placeholder"):
            t = view.get(k)
            if not isinstance(t, str) or not t.strip() or t in allowed:
                continue
            s = t.strip()
            if (s in keys and s not in keys[s]) or _KEY_LIKE.fullmatch(s):
                found.append(t)
    return found


def check_translated(page, allowed=()):
    """Fails (AssertionError) when the screen shows a bundle key in place of its text (untranslated())."""
    found = untranslated(page.window(), allowed)
    assert not found, f"bundle keys on screen: {found}"


# ---- What a person sees wrong in a row ----

_LAYOUT_FAULTS = r"""
const screen = document.getElementById("screen"), out = {cut: [], covered: [], crossed: []};
// The part of an element a person sees: its box within the boxes of the views around it that clip
// (a list, a clipping view) and the screen; null when nothing of it shows. A text's own box (.t),
// which cuts the text, does not count here.
const seen = el => {
  let r = el.getBoundingClientRect();
  const s = screen.getBoundingClientRect();
  let x0 = Math.max(r.left, s.left), y0 = Math.max(r.top, s.top), x1 = Math.min(r.right, s.right), y1 = Math.min(r.bottom, s.bottom);
  for (let e = el.parentElement; e && e !== screen; e = e.parentElement) {
    const st = getComputedStyle(e);
    if (st.display === "none" || st.visibility === "hidden" || Number(st.opacity) === 0) return null;
    if (e.classList.contains("v") && st.overflow === "hidden") {
      const c = e.getBoundingClientRect();
      x0 = Math.max(x0, c.left); y0 = Math.max(y0, c.top); x1 = Math.min(x1, c.right); y1 = Math.min(y1, c.bottom);
    }
  }
  return x1 - x0 > 0.5 && y1 - y0 > 0.5 ? {left: x0, top: y0, right: x1, bottom: y1} : null;
};
const shown = el => !!seen(el);
const spans = [...screen.querySelectorAll(".t > span")].filter(e => e.textContent.trim() && shown(e));
for (const e of spans) {
  // A text is cut when its lines reach past its view's box (the box hides what lies outside).
  const r = e.getBoundingClientRect(), box = e.parentElement.getBoundingClientRect();
  if (r.top < box.top - 1.5 || r.bottom > box.bottom + 1.5 || r.left < box.left - 1.5 || r.right > box.right + 1.5)
    out.cut.push(e.textContent.trim());
}
// What of a text shows: its lines within its box and the views that clip it.
const textSeen = e => {
  const v = seen(e.parentElement), r = e.getBoundingClientRect();
  if (!v) return null;
  const q = {left: Math.max(v.left, r.left), top: Math.max(v.top, r.top), right: Math.min(v.right, r.right), bottom: Math.min(v.bottom, r.bottom)};
  return q.right - q.left > 0.5 && q.bottom - q.top > 0.5 ? q : null;
};
// A glyph icon (a 16 x 16 picture of the icon table, drawn at its aspect) whose drawn square
// overlaps a text: the picture is drawn over the words, or the words over the picture.
for (const img of screen.querySelectorAll("img[data-role=icon]")) {
  if (!shown(img) || !img.complete || img.naturalWidth !== 16 || img.naturalHeight !== 16) continue;
  const q = img.getBoundingClientRect(), side = Math.min(q.width, q.height) * 14 / 16, vis = seen(img);
  const gx = q.left + (q.width - side) / 2, gy = q.top + (q.height - side) / 2;
  const g = {left: Math.max(gx, vis.left), top: Math.max(gy, vis.top), right: Math.min(gx + side, vis.right), bottom: Math.min(gy + side, vis.bottom)};
  for (const e of spans) {
    const r = textSeen(e);
    if (!r) continue;
    const w = Math.min(r.right, g.right) - Math.max(r.left, g.left), h = Math.min(r.bottom, g.bottom) - Math.max(r.top, g.top);
    if (w > 2 && h > 2) out.covered.push(img.dataset.name + " over " + JSON.stringify(e.textContent.trim()));
  }
}
// A picture reaching past the screen's edge where nothing scrolls or clips it: a picture the layout
// puts partly off the screen (one in a list, a pager or a clipped view is cut on purpose).
const moving = el => {
  for (let e = el.parentElement; e && e !== screen; e = e.parentElement) {
    if (/ScrollView|TableView|CollectionView|Carousel/.test(e.dataset.kind || "")) return true;
    if (e.classList.contains("v") && getComputedStyle(e).overflow === "hidden") return true;
  }
  return false;
};
out.offscreen = [];
const sr = screen.getBoundingClientRect();
for (const img of screen.querySelectorAll("img[data-role=icon], img[data-role=picture]")) {
  if (!shown(img) || !img.complete || !(img.naturalWidth > 0) || moving(img)) continue;
  const q = img.getBoundingClientRect();
  if (q.left < sr.left - 1 || q.right > sr.right + 1 || q.top < sr.top - 1 || q.bottom > sr.bottom + 1)
    out.offscreen.push((img.dataset.name || "picture") + " at " + [q.left - sr.left, q.top - sr.top, q.width, q.height].map(Math.round).join(","));
}
// A list, a collection or a scroll view whose shown part reaches under a tab bar (its rows drawn
// under the bar, or over it), a tab bar without a background of its own, and a tab item's icon or
// title reaching past the bar's edge (drawn over the screen above it).
out.undertab = [];
for (const bar of screen.querySelectorAll("[data-kind=MZTabbar]")) {
  const b = seen(bar);
  if (!b) continue;
  const bg = (getComputedStyle(bar).backgroundColor.match(/[\d.]+/g) || ["0", "0", "0", "0"]).map(Number);
  if (bg.length >= 4 && bg[3] < 0.5) out.undertab.push("the tab bar has no background");
  const edge = bar.getBoundingClientRect();
  for (const item of bar.querySelectorAll("[data-id]")) {
    if (!shown(item)) continue;
    const q = item.getBoundingClientRect();
    const past = Math.max(edge.top - q.top, q.bottom - edge.bottom, edge.left - q.left, q.right - edge.right);
    if (past > 1) out.undertab.push("tab bar " + (item.dataset.kind || "view") + " " + item.dataset.id + " reaches " + Math.round(past) + " points past the bar");
  }
  for (const l of screen.querySelectorAll("[data-kind=TableView], [data-kind=CollectionView], [data-kind=ScrollView]")) {
    if (bar.contains(l) || l.contains(bar)) continue;
    const r = seen(l);
    if (r && r.bottom > b.top + 1 && r.top < b.bottom && r.right > b.left + 1 && r.left < b.right - 1)
      out.undertab.push(l.dataset.kind + " " + l.dataset.id + " reaches " + Math.round(r.bottom - b.top) + " points under the tab bar");
  }
}
// Two texts drawn over each other.
for (let i = 0; i < spans.length; i++) {
  const a = textSeen(spans[i]);
  if (!a) continue;
  for (let j = i + 1; j < spans.length; j++) {
    const b = textSeen(spans[j]);
    if (!b) continue;
    const w = Math.min(a.right, b.right) - Math.max(a.left, b.left), h = Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top);
    if (w > 2 && h > 2) out.crossed.push(JSON.stringify(spans[i].textContent.trim()) + " over " + JSON.stringify(spans[j].textContent.trim()));
  }
}
return out;
"""


def texts_over_texts(page):
    """The pairs of visible texts of the page's screen drawn over each other."""
    return page.driver.execute_script(_LAYOUT_FAULTS)["crossed"]


def cut_texts(page):
    """The visible texts of the page's screen whose lines reach past their view's box (a label cut
    to its first line, a word cut off at the edge)."""
    return page.driver.execute_script(_LAYOUT_FAULTS)["cut"]


def pictures_off_screen(page):
    """The pictures of the page's screen that reach past the screen's edge where nothing scrolls or
    clips them (as "<picture> at x,y,w,h")."""
    return page.driver.execute_script(_LAYOUT_FAULTS)["offscreen"]


def icons_over_texts(page):
    """The glyph icons of the page's screen drawn over a visible text (as "<picture> over <text>")."""
    return page.driver.execute_script(_LAYOUT_FAULTS)["covered"]


def alike_pictures(page, view_ids):
    """The pairs of views among |view_ids| whose pictures (their icon's drawing in the page) a person
    cannot tell apart: same pixels, within a small tolerance."""
    from selenium.webdriver.common.by import By
    shots = {}
    for i in view_ids:
        img = page.driver.find_element(By.CSS_SELECTOR, f"#screen [data-id='{i}'] > img[data-role=icon]")
        shots[i] = png_rgb(img.screenshot_as_png)
    ids = list(view_ids)
    return [(a, b) for n, a in enumerate(ids) for b in ids[n + 1:]
            if shots[a][:2] == shots[b][:2] and not differ(shots[a][2], shots[b][2])]
