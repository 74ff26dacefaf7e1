"""The album's picture viewer and the share tool in make run's demonstration through the control
page in headless Chromium: after a cloud login the album's fourth of five pictures opens the
viewer ("4 / 5"), a swipe reads "5 / 5"; saving with the photo library's permission denied shows
the refusal and writes nothing, granted it writes one picture; a single tap closes the viewer.
Then each of two clips is long-pressed and shared to a WeChat chat: the one of 10 MiB + 1 byte
shows the size alert and the share stand-in records no post, the one of 10 MiB is sent once
(its byte count and SHA-256 are the file's).

usage: browser_share.py PAGE_URL PROFILE_DIR RUN_DIR USER PASSWORD BIG_CLIP FITTING_CLIP
Exits 0 when every step passed; prints the failing step otherwise.
"""
import hashlib
import json
import os
import sys
import time
import urllib.request

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)).rsplit(os.sep + "tests" + os.sep, 1)[0],
                                "tests", "support"))
from page_kit import Page, chromium, kind_text, over, repeat, tap_segment, tr  # noqa: E402

url, profile, run_dir, user, password, big_clip, fitting_clip = sys.argv[1:8]
PHOTO_TABLE, VIDEO_TABLE = 101, 100
MOST = 10 * 1024 * 1024


def kind(k, **attrs):
    return lambda v: v.get("kind") == k and all(v.get(a) == b for a, b in attrs.items())


driver = chromium(profile, 500, 900)
page = Page(driver, url)
wait = page.wait
step = "start"
started = time.monotonic()


def call(path, body=None):
    data = None if body is None else json.dumps(body).encode()
    req = urllib.request.Request(page.base + path, data=data, method="GET" if body is None else "POST",
                                 headers={"X-Brindle-Token": page.token, "Content-Type": "application/json"})
    with urllib.request.urlopen(req, timeout=30) as r:
        return json.loads(r.read().decode())


try:
    def tiles(tag):
        found = page.find(lambda v: v.get("kind") == "TableView" and v.get("tag") == tag)
        if not found:
            return []
        out = []

        def walk(n):
            if n.get("kind") == "GridImageView" and not n.get("hidden"):
                out.append(n)
            for c in n.get("children", []):
                walk(c)
        walk(found[0])
        return out

    def by_id(view_id):
        return lambda v: v.get("id") == view_id

    def index_label(text):
        return page.has(kind("Label", text=text))

    step = "the cloud account logged in"
    driver.get(url)
    user_field = kind("TextField", placeholder="Enter the user name")
    pwd_field = kind("TextField", placeholder="Enter the password")
    wait(lambda: page.has(user_field))
    for field, text in ((user_field, user), (pwd_field, password)):
        page.tap(field, done=lambda: page.has(lambda v: field(v) and v.get("focused")))
        for i, ch in enumerate(text):
            ActionChains(driver).send_keys(ch).perform()
            wait(lambda: page.has(lambda v: field(v) and len(v.get("text", "")) == i + 1))
    ActionChains(driver).send_keys(Keys.ENTER).perform()
    wait(lambda: page.has(kind("TableView")))
    call("/shares", {"clear": True, "wechat": True})

    step = "the album tab shows the five pictures"
    page.tap(wait(lambda: over(page, kind_text("Label", "Media"))),
             done=lambda: page.has(lambda v: v.get("kind") == "SegmentedControl"))
    wait(lambda: len(tiles(PHOTO_TABLE)) == 5)

    step = "the fourth picture opens the viewer on 4 / 5"
    page.tap(by_id(tiles(PHOTO_TABLE)[3]["id"]), done=lambda: index_label("4 / 5"))
    pages = wait(lambda: page.find(kind("CollectionView")))[0]

    step = "a swipe to the last picture reads 5 / 5"

    def swipe():
        x, y = page.center(by_id(pages["id"]))
        page.press([(x + 100, y), (x, y), (x - 100, y), (x - 140, y)])
    repeat(page, swipe, lambda: index_label("5 / 5"))

    step = "save with the permission denied: the refusal, nothing written"
    call("/photos", {"authorization": "denied"})
    save = kind("Button", image="save_icon.png")
    page.tap(save, done=lambda: any(a.get("title") == "Saving failed" for a in page.tree().get("alerts") or []))
    page.alert("OK")
    if call("/photos")["photos"]:
        raise AssertionError(f"written while denied: {call('/photos')}")

    step = "save with the permission granted: one picture in the library"
    call("/photos", {"authorization": "authorized"})
    page.tap(save, done=lambda: len(call("/photos")["photos"]) == 1)

    step = "a single tap closes the viewer"
    page.tap(kind("PictureView"), done=lambda: not index_label("5 / 5"))

    step = "the recorded-video page lists the two clips"
    tap_segment(page, "Recordings", lambda: len(tiles(VIDEO_TABLE)) == 2)

    step = "each clip long-pressed and shared to a WeChat chat"
    with open(fitting_clip, "rb") as f:
        digest = hashlib.sha256(f.read()).hexdigest()
    outcomes = []
    for n in range(2):
        tile = tiles(VIDEO_TABLE)[n]
        chat = kind("Button", title=tr("微信好友"))

        def hold():
            x, y = page.center(by_id(tile["id"]))
            page.press([(x, y)], hold=1.6)
        sheets = len(call("/shares")["sheets"])
        repeat(page, hold, lambda: page.has(chat))
        # The share stand-in records the sheet once it has appeared, which
        # may be after its buttons are drawn.
        record = wait(lambda: next((r for r in [call("/shares")] if len(r["sheets"]) > sheets), None))
        sheet = record["sheets"][-1]
        if sheet["entries"] != ["ZVWechatSessionActivity"] or sheet["anchor"] is not None:
            raise AssertionError(f"video sheet: {sheet}")
        posts = len(record["posts"])
        page.tap(chat, done=lambda: not page.has(chat))
        alert = wait(lambda: [a for a in page.tree().get("alerts") or []] or len(call("/shares")["posts"]) > posts)
        if isinstance(alert, list):
            if alert[0].get("message") != "Videos larger than 10 MB cannot be shared":
                raise AssertionError(f"size alert: {alert}")
            page.alert("OK")
            if len(call("/shares")["posts"]) != posts:
                raise AssertionError(f"a refused clip was sent: {call('/shares')}")
            outcomes.append("refused")
        else:
            post = call("/shares")["posts"][-1]
            if (post["network"], post["kind"], post["extension"], post["bytes"], post["sha256"]) != (
                    "WechatSession", "file", "mp4", MOST, digest) or not post["accepted"]:
                raise AssertionError(f"WeChat post: {post}")
            outcomes.append("sent")
    if sorted(outcomes) != ["refused", "sent"]:
        raise AssertionError(f"outcomes: {outcomes}")
    if len(call("/shares")["posts"]) != 1:
        raise AssertionError(f"posts: {call('/shares')['posts']}")
    print(f"browser share: all steps passed in {time.monotonic() - started:.1f} s")
except Exception as e:  # report the step, then fail
    print(f"browser share failed at step '{step}': {e!r}")
    try:
        print(page.dump())
    except Exception:
        pass
    sys.exit(1)
finally:
    driver.quit()
