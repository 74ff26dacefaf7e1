"""My uploads in make run's demonstration through the control page in headless Chromium: with a
cloud login (made here when the login screen shows), the personal centre's "My uploads" lists the
demo account's video; the album tab lists "Holidays", whose photos show under the months
"2018-12" and "2019-01"; the January photo's title becomes "x&y" (websrv got it, the list is read
again and the photo opens with it); then the photo is deleted, websrv's store no longer lists it and
its month is gone.

usage: browser_my_uploads.py PAGE_URL PROFILE_DIR RUN_DIR USER PASSWORD
Exits 0 when every step passed; prints the failing step otherwise.
"""
import json
import os
import sys
import time

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)).rsplit(os.sep + "tests" + os.sep, 1)[0],
                                "tests", "support"))
from page_kit import Page, chromium, contrast, element_png, kind_text, over, png_rgb, views  # noqa: E402

url, profile, run_dir, user, password = sys.argv[1:6]
PHOTO = "/album/photos/newyear.jpg"


def kind(k, **attrs):
    return lambda v: v.get("kind") == k and not v.get("hidden") and all(v.get(a) == b for a, b in attrs.items())


def log_of(name):
    out = []
    path = os.path.join(run_dir, "websrv.jsonl")
    if os.path.exists(path):
        with open(path) as f:
            for line in f:
                e = json.loads(line)
                if e.get("name") == name:
                    out.append(e)
    return out


def parts(e):
    return dict(zip(e.get("parts", []), e.get("partValues", [])))


# A label's text as the page draws it: the box of its words, and the part of that box a person sees
# (within the label's own box, every view around it that clips, and the screen); null when the page
# does not draw it.
_TEXT_SEEN = r"""
const screen = document.getElementById("screen");
const el = [...screen.querySelectorAll("[data-id]")].find(e => e.dataset.id === arguments[0]);
const span = el && el.querySelector(":scope > .t > span");
if (!span || !span.getClientRects().length) return null;
const r = span.getBoundingClientRect(), s = screen.getBoundingClientRect();
let x0 = Math.max(r.left, s.left), y0 = Math.max(r.top, s.top), x1 = Math.min(r.right, s.right), y1 = Math.min(r.bottom, s.bottom);
for (let e = span.parentElement; e && e !== screen; e = e.parentElement) {
  const st = getComputedStyle(e);
  if (st.display === "none" || st.visibility === "hidden" || Number(st.opacity) === 0) return null;
  if (e.classList.contains("t") || st.overflow === "hidden") {
    const c = e.getBoundingClientRect();
    x0 = Math.max(x0, c.left); y0 = Math.max(y0, c.top); x1 = Math.min(x1, c.right); y1 = Math.min(y1, c.bottom);
  }
}
return {text: span.textContent, box: [r.left, r.top, r.right, r.bottom], seen: [x0, y0, x1, y1]};
"""

# The icon theme's glyph files the counters' pictures must draw (an eye, a heart, a speech bubble).
THEME = "/usr/share/icons/Adwaita/scalable/"
EYE, HEART, BUBBLE = "actions/view-reveal", "emblems/emblem-favorite", "status/user-available"


def theme_glyph(icon):
    import base64
    with open(THEME + icon + "-symbolic.svg", "rb") as f:
        return base64.b64encode(f.read()).decode()


def icon_svg(name):
    import urllib.parse
    import urllib.request
    req = urllib.request.Request(page.base + "/icon/" + urllib.parse.quote(name),
                                 headers={"X-Brindle-Token": page.token})
    with urllib.request.urlopen(req, timeout=30) as r:
        return r.read().decode()


def check_counters(root, counters):
    """Each (picture name, theme icon, count text) of |counters| inside the view |root| (the screen when
    None): the page draws the picture as that icon's glyph, and the count's text whole, where a person
    sees all of it."""
    def within(pred):
        return views(root, lambda v: pred(v) and not v.get("hidden")) if root else page.find(pred)
    for name, icon, count in counters:
        pics = within(lambda v: v.get("image") == name)
        if not pics:
            raise AssertionError(f"no picture {name} beside the count {count}")
        if theme_glyph(icon) not in icon_svg(name):
            raise AssertionError(f"{name} is not drawn as {icon}: {icon_svg(name)[:300]}")
        drawn = driver.execute_script(
            "const i = document.querySelector(`#screen [data-id='${arguments[0]}'] img[data-role=icon]`);"
            "return !!i && i.complete && i.naturalWidth > 0 && i.checkVisibility();", str(pics[0]["id"]))
        if not drawn:
            raise AssertionError(f"the page does not draw {name}")
        labels = within(lambda v: v.get("kind") == "Label" and v.get("text") == count)
        if not labels:
            raise AssertionError(f"no label {count!r}")
        got = wait(lambda: driver.execute_script(_TEXT_SEEN, str(labels[0]["id"])))
        box, seen = got["box"], got["seen"]
        if got["text"] != count or any(abs(a - b) > 0.5 for a, b in zip(box, seen)):
            raise AssertionError(f"count {count!r} cut: its words at {box}, seen {seen}")


def stored_photos():
    """The photo records of websrv's last photo list reply."""
    lists = [e for e in log_of("p829") if not e.get("error")]
    if not lists:
        return None
    return json.loads(json.loads(lists[-1]["reply"])["data"])


driver = chromium(profile, 500, 900)
page = Page(driver, url)
wait = page.wait
step = "start"
started = time.monotonic()
try:
    def typed(pred, text):
        """Empties the field pred accepts, then types text into it key by key."""
        page.tap(pred, done=lambda: page.has(lambda v: pred(v) and v.get("focused")))
        for _ in range(len(page.find(pred)[0].get("text", ""))):
            n = len(page.find(pred)[0].get("text", ""))
            ActionChains(driver).send_keys(Keys.BACKSPACE).perform()
            wait(lambda: len(page.find(pred)[0].get("text", "")) < n)
        for i, ch in enumerate(text):
            ActionChains(driver).send_keys(ch).perform()
            wait(lambda: page.find(pred)[0].get("text", "") == text[:i + 1])

    def thumbnail(v):
        # The photo's picture as the picture cache keeps it: "<cache>/<hash>-newyear.jpg".
        return (v.get("kind") == "ImageView" and str(v.get("image", "")).endswith("-" + PHOTO.rsplit("/", 1)[1])
                and not v.get("hidden"))

    title_field = kind("TextField", placeholder="Enter a title")

    step = "the application shows the login screen or the cloud account's tabs"
    driver.get(url)
    user_field = kind("TextField", placeholder="Enter the user name")
    wait(lambda: page.has(user_field) or page.has(kind_text("Label", "Devices")))
    if page.has(user_field):
        step = "the cloud account logged in"
        typed(user_field, user)
        pwd_field = kind("TextField", placeholder="Enter the password")
        page.tap(pwd_field, done=lambda: page.has(lambda v: pwd_field(v) and v.get("focused")))
        for i, ch in enumerate(password):
            ActionChains(driver).send_keys(ch).perform()
            wait(lambda: page.has(lambda v: pwd_field(v) and len(v.get("text", "")) == i + 1))
        ActionChains(driver).send_keys(Keys.ENTER).perform()
        wait(lambda: page.has(kind_text("Label", "Devices")))

    step = "the device list's person button opens the personal centre"
    wait(lambda: page.has(kind("Button", backgroundImage="MZ_Person.png")))
    page.tap(kind("Button", backgroundImage="MZ_Person.png"),
             done=lambda: page.has(kind_text("TableViewCell", "My uploads")))

    step = "My uploads lists the account's video"
    album_tab = kind("Button", tag=101, title="Album")
    page.tap(kind_text("TableViewCell", "My uploads"), done=lambda: page.has(album_tab))
    wait(lambda: page.has(kind_text("VideoCollectionViewCell", "Harbour")))
    wait(lambda: page.has(kind_text("VideoCollectionViewCell", "12345")))

    step = "the video tile's counts show whole beside a heart, an eye and a speech bubble"
    # Once its cover is in: the cover's arrival redraws the list.
    wait(lambda: any(str(v.get("image", "")).endswith("-harbour.jpg")
                     for t in page.find(kind_text("VideoCollectionViewCell", "Harbour")) for v in views(t, bool)))
    page.settle()
    tile = page.find(kind_text("VideoCollectionViewCell", "Harbour"))[0]
    check_counters(tile, [("icon_hand_white", HEART, "12345"), ("icon_visits", EYE, "7"),
                          ("icon_comments", BUBBLE, "0")])
    # The white likes stand out from the cover under them all along (the cover's white corner once
    # swallowed their last digits): the ground over and under the digits, a row inside the label's
    # edge, is dark enough for white text everywhere.
    likes = views(tile, lambda v: v.get("kind") == "Label" and v.get("text") == "12345")[0]
    _, _, rows = png_rgb(element_png(page, likes["id"]))
    ground = min(contrast((255, 255, 255), p) for p in rows[1] + rows[-2])
    if ground < 3:
        raise AssertionError(f"the likes' white hardly shows on the cover: contrast {ground:.2f}")

    step = "the album tab lists Holidays"
    page.tap(album_tab, done=lambda: page.has(kind_text("ShareimageTableViewCell", "Holidays")))

    step = "Holidays shows its photos under 2018-12 and 2019-01"
    page.tap(kind_text("ShareimageTableViewCell", "Holidays"),
             done=lambda: page.has(kind_text("TableHeader", "2018-12")))
    wait(lambda: page.has(kind_text("TableHeader", "2019-01")))

    step = "the January photo opens its detail"
    wait(lambda: page.has(thumbnail))
    page.tap(thumbnail, done=lambda: page.has(lambda v: title_field(v) and v.get("text") == "New year"))

    step = "the photo's views, likes and comments show whole beside an eye, a heart and a speech bubble"
    page.settle()
    check_counters(None, [("album_list_auth", EYE, "3"), ("icon_hand", HEART, "2"), ("icon_msg", BUBBLE, "1")])

    step = "its title becomes x&y: websrv got it and the list was read again"
    lists = len(log_of("p829"))
    typed(title_field, "x&y")
    page.tap(kind("Button", title="OK"), done=lambda: len(log_of("p828")) >= 1)
    wait(lambda: not page.has(title_field))
    edit = log_of("p828")[-1]
    if edit.get("error") or parts(edit).get("po.title") != "x&y" or parts(edit).get("po.location") != "Park Road":
        raise AssertionError(f"photo edit: {edit}")
    wait(lambda: len(log_of("p829")) > lists)
    wait(lambda: any(p.get("title") == "x&y" for p in stored_photos() or []))

    step = "the photo opens again with x&y"
    wait(lambda: page.has(thumbnail))
    page.tap(thumbnail, done=lambda: page.has(lambda v: title_field(v) and v.get("text") == "x&y"))

    step = "delete, confirmed: the photo is gone in websrv and its month from the list"
    photo_id = next(str(p["id"]) for p in stored_photos() if p.get("title") == "x&y")
    page.tap(wait(lambda: over(page, kind("Button", backgroundImage="icon_rubb.png"))),
             done=lambda: any(a.get("message") == "Delete the chosen pictures?"
                              for a in page.tree().get("alerts") or []))
    page.alert("OK")
    wait(lambda: log_of("p830"))
    deleted = log_of("p830")[-1]
    if deleted.get("error") or deleted.get("code") != 10001 or deleted.get("args", [None, None])[1] != photo_id:
        raise AssertionError(f"photo deletion: {deleted}")
    wait(lambda: stored_photos() is not None and all(str(p["id"]) != photo_id for p in stored_photos()))
    wait(lambda: not page.has(kind_text("TableHeader", "2019-01")) and page.has(kind_text("TableHeader", "2018-12")))
    print(f"browser my uploads: all steps passed in {time.monotonic() - started:.1f} s")
except Exception as e:  # report the step, then fail
    print(f"browser my uploads failed at step '{step}': {e!r}")
    try:
        print(page.dump())
    except Exception:
        pass
    sys.exit(1)
finally:
    driver.quit()
