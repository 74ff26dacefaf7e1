"""Drives the accessory control screen through the control page in headless Chromium.

usage: browser_smart.py PAGE_URL PROFILE_DIR socket|bulb
Exits 0 when every step passed; prints the failing step otherwise.
"""
import json
import math
import os
import sys
import urllib.request

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.common.exceptions import StaleElementReferenceException
from selenium.webdriver.support.ui import WebDriverWait

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)).rsplit(os.sep + "tests" + os.sep, 1)[0],
                                "tests", "support"))
from page_kit import chromium, endpoint  # noqa: E402

url, profile, kind = sys.argv[1], sys.argv[2], sys.argv[3]
token, base = endpoint(url)
W = 320


def tree():
    req = urllib.request.Request(base + "/tree", headers={"X-Brindle-Token": token})
    with urllib.request.urlopen(req, timeout=10) as r:
        return json.loads(r.read().decode())


def find(node, pred):
    if pred(node):
        return node
    for c in node.get("children", []):
        hit = find(c, pred)
        if hit:
            return hit
    return None


def tags(node, out):
    if "tag" in node:
        out.append(node["tag"])
    for c in node.get("children", []):
        tags(c, out)
    return out


def pager():
    t = tree()
    return find(t["window"], lambda n: n.get("kind") == "ScrollView" and n.get("tag") == 10), t


driver = chromium(profile, 500, 900)
wait = WebDriverWait(driver, 30, poll_frequency=0.1,
                     ignored_exceptions=(StaleElementReferenceException, LookupError, TypeError))
step = "start"
try:
    step = "the panel shows, the state read answered"
    driver.get(url)
    wait.until(lambda d: d.find_elements(By.CSS_SELECTOR, "[data-kind=ScrollView]"))
    wait.until(lambda d: pager()[0] is not None and not pager()[1].get("hud"))
    scroll, t = pager()
    pages = max(int(c["frame"][0] // W) for c in scroll["children"]) + 1
    dials = len(driver.find_elements(By.CSS_SELECTOR, "[data-kind=Dial]"))
    all_tags = tags(scroll, [])
    if kind == "socket":
        step = "five pages, three dials"
        assert pages == 5, pages
        assert dials == 3, dials
        assert all(all_tags.count(t) == 1 for t in (10000, 10001, 10002)), all_tags
    else:
        step = "two pages, two dials, no light dial"
        assert pages == 2, pages
        assert dials == 2, dials
        assert 10001 not in all_tags and all_tags.count(10000) == 1 and all_tags.count(10002) == 1, all_tags

    def drag(points):
        """One finger's path in screen points, as a person drags the mouse."""
        box = driver.execute_script(
            "const r = document.getElementById('screen').getBoundingClientRect(); return [r.left, r.top];")
        chain = ActionChains(driver, duration=20)
        pointer = chain.w3c_actions.pointer_action
        x0, y0 = points[0]
        pointer.move_to_location(int(round(box[0] + x0)), int(round(box[1] + y0)))
        pointer.pointer_down()
        for x, y in points[1:]:
            pointer.move_to_location(int(round(box[0] + x)), int(round(box[1] + y)))
        pointer.pointer_up()
        chain.perform()

    def offset():
        return pager()[0].get("bounds", [0, 0])[0]

    step = "a drag off the dial's handle turns the page"
    top = 20 if kind == "socket" else 0  # the pager's top in the window
    drag([(300, 300), (250, 300), (150, 302), (60, 305)])
    wait.until(lambda d: offset() == W)
    drag([(60, 300), (150, 300), (250, 302), (300, 305)])
    wait.until(lambda d: offset() == 0)
    if kind == "bulb":
        step = "the bulb panel ends at its second page"
        drag([(300, 300), (200, 300), (100, 300), (10, 300)])
        wait.until(lambda d: offset() == W)
        drag([(300, 300), (200, 300), (100, 300), (10, 300)])
        wait.until(lambda d: offset() == W)
    else:
        step = "a quarter turn of the mains dial previews 00:07:30"
        # The dial's centre: the page's (W/2, L/2 - 100) with L = 568; its
        # touch area starts at (167, 74) of the 300-point dial.
        ox, oy = W / 2, top + 284 - 100
        path = [(ox - 150 + 167, oy - 150 + 74)]
        for deg in range(80, -1, -10):
            a = math.radians(deg)
            path.append((ox + 90 * math.cos(a), oy - 90 * math.sin(a)))

        def labels():
            return [e.text for e in driver.find_elements(By.CSS_SELECTOR, "[data-kind=Label]")]
        wait.until(lambda d: "00:07:30" not in labels())
        drag(path)
        wait.until(lambda d: "00:07:30" in labels())
        dial = find(pager()[0], lambda n: n.get("tag") == 10000)
        assert abs(dial["angle"] - 360.0) < 0.05, dial["angle"]
        assert offset() == 0, offset()  # the page stayed
    print("browser_smart: all steps passed")
except Exception as e:  # report the step, then fail
    print(f"browser_smart: step failed: {step}: {e!r}", file=sys.stderr)
    sys.exit(1)
finally:
    driver.quit()
