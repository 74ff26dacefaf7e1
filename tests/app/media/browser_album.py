"""Drives make run's application (started on a camera hotspot, its sandbox filled with
pictures and clips beforehand) through the control page in headless Chromium: the album tab
shows the pictures under their days newest first, the recorded-video page shows the cut and
joined badges, and on the picture page Select all, a tap that un-chooses one tile, Delete and
OK in the alert leave exactly that one tile.

usage: browser_album.py PAGE_URL PROFILE_DIR
Exits 0 when every step passed; prints the failing step otherwise.
"""
import json
import os
import sys
import time
import urllib.request

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.common.exceptions import StaleElementReferenceException
from selenium.webdriver.support.ui import WebDriverWait

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)).rsplit(os.sep + "tests" + os.sep, 1)[0],
                                "tests", "support"))
from page_kit import chromium, endpoint  # noqa: E402

url, profile = sys.argv[1], sys.argv[2]
token, base = endpoint(url)

PHOTO_TABLE, VIDEO_TABLE = 101, 100


def tree():
    req = urllib.request.Request(base + "/tree", headers={"X-Brindle-Token": token})
    with urllib.request.urlopen(req, timeout=10) as r:
        return json.loads(r.read().decode())


def find(node, pred):
    """Views of the dumped tree for which pred holds, depth first."""
    out = []
    if pred(node):
        out.append(node)
    for c in node.get("children", []):
        out += find(c, pred)
    return out


def table(tag):
    found = find(tree()["window"], lambda v: v.get("kind") == "TableView" and v.get("tag") == tag)
    if not found:
        raise LookupError(f"no table {tag}")
    return found[0]


def shown_tiles(tag):
    """Tiles of a table that the page shows (not hidden, in a shown row)."""
    return [t for t in find(table(tag), lambda v: v.get("kind") == "GridImageView") if not t.get("hidden")]


driver = chromium(profile)
wait = WebDriverWait(driver, 60, poll_frequency=0.05,
                     ignored_exceptions=(StaleElementReferenceException, LookupError))
step = "start"
started = time.monotonic()
try:
    def shown(kind, text):
        return [e for e in driver.find_elements(By.CSS_SELECTOR, f"[data-kind={kind}]")
                if e.is_displayed() and text in [line.strip() for line in e.text.split("\n")]]

    def click(kind, text):
        def go(d):
            found = shown(kind, text)
            if not found:
                return False
            found[0].click()
            return True
        wait.until(go)

    def click_view(view_id):
        def go(d):
            found = d.find_elements(By.CSS_SELECTOR, f"[data-id='{view_id}']")
            if not found or not found[0].is_displayed():
                return False
            found[0].click()
            return True
        wait.until(go)

    def press(text):
        """A click on a bar item: the point of its label, where a clear button lies over it."""
        def go(d):
            found = shown("Label", text)
            if not found:
                return False
            ActionChains(d).move_to_element(found[0]).click().perform()
            return True
        wait.until(go)

    def segment(title):
        def go(d):
            found = [e for e in d.find_elements(By.CSS_SELECTOR, "[data-kind=SegmentedControl] .seg")
                     if e.is_displayed() and e.text.strip() == title]
            if not found:
                return False
            found[0].click()
            return True
        wait.until(go)

    def headers(tag):
        return table(tag).get("headers", [])

    step = "the hotspot's device opens by itself in the live view (a direct login)"
    driver.get(url)
    wait.until(lambda d: '"VideoView"' in json.dumps(tree()))

    step = "the back button returns to the device list, which shows the device"
    back = urllib.request.Request(base + "/tap", data=b'{"x": 30, "y": 40}', method="POST",
                                  headers={"X-Brindle-Token": token, "Content-Type": "application/json"})
    urllib.request.urlopen(back, timeout=10).read()
    wait.until(lambda d: '"VideoView"' not in json.dumps(tree()))
    wait.until(lambda d: [e for e in d.find_elements(By.CSS_SELECTOR, "[data-kind=TableViewCell]")
                          if "IPC_cam01" in e.text])
    step = "the hint about the device's empty password is closed"
    click("Button", "OK")
    wait.until(lambda d: not shown("Label", "Do not show again"))

    step = "the album tab shows the pictures' days newest first"
    click("Label", "Media")
    wait.until(lambda d: shown("SegmentedControl", "Photos"))
    wait.until(lambda d: headers(PHOTO_TABLE) == ["2016-03-08", "2016-03-07"])
    wait.until(lambda d: shown("TableHeader", "2016-03-08") and shown("TableHeader", "2016-03-07"))
    wait.until(lambda d: len(shown_tiles(PHOTO_TABLE)) == 3)

    step = "the recorded-video page shows the cut and joined badges"
    segment("Recordings")
    wait.until(lambda d: shown("TableHeader", "2016-03-09"))
    wait.until(lambda d: shown("Label", "剪切") and shown("Label", "合成"))

    step = "back on the picture page, Select all chooses every tile"
    segment("Photos")
    wait.until(lambda d: shown("TableHeader", "2016-03-07"))
    edit = find(tree()["window"], lambda v: v.get("kind") == "Button"
                and v.get("backgroundImage") == "rightsetting_normal.png")[0]
    click_view(edit["id"])
    press("Select all")
    wait.until(lambda d: all(any(c.get("image") == "uploading_selected.png" for c in t.get("children", []))
                             for t in shown_tiles(PHOTO_TABLE)))

    step = "a tap un-chooses the older day's tile"
    keep = shown_tiles(PHOTO_TABLE)[-1]
    click_view(keep["id"])
    wait.until(lambda d: sum(any(c.get("image") == "uploading_selected.png" for c in t.get("children", []))
                             for t in shown_tiles(PHOTO_TABLE)) == 2)

    step = "Delete asks, and OK in the alert leaves the one remaining tile"
    press("Delete")
    wait.until(lambda d: d.find_elements(By.CSS_SELECTOR, "[data-kind=Alert]"))
    ok = [b for b in driver.find_elements(By.CSS_SELECTOR, "[data-kind=Alert] button") if b.text == "OK"]
    ok[0].click()
    wait.until(lambda d: not d.find_elements(By.CSS_SELECTOR, "[data-kind=Alert]"))
    wait.until(lambda d: len(shown_tiles(PHOTO_TABLE)) == 1)
    wait.until(lambda d: headers(PHOTO_TABLE) == ["2016-03-07"])
    print(f"browser album: all steps passed in {time.monotonic() - started:.1f} s")
except Exception as e:  # report the step, then fail
    print(f"browser album failed at step '{step}': {e!r}")
    try:
        print(json.dumps(tree())[:20000])
    except Exception:
        pass
    sys.exit(1)
finally:
    driver.quit()
