"""The video square in make run's demonstration through the control page in
headless Chromium: a cloud login, the square tab's start page in its web view,
a tap on the demo camera's live link opens the live player (its picture view
and the stream's record), back; then the device list's share button: the
place hidden, the description "a&b", shared, and websrv got an empty location
and "a%26b" in the share's path.

usage: browser_square.py PAGE_URL PROFILE_DIR RUN_DIR USER PASSWORD SERIAL
Exits 0 when every step passed; prints the failing step otherwise.
"""
import json
import os
import sys
import time

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)).rsplit(os.sep + "tests" + os.sep, 1)[0],
                                "tests", "support"))
from page_kit import Page, chromium  # noqa: E402

url, profile, run_dir, user, password, serial = sys.argv[1:7]
SQUARE_TAB = 102  # the tab bar's third item


def kind(k, **attrs):
    return lambda v: v.get("kind") == k and all(v.get(a) == b for a, b in attrs.items())


def websrv_log(name):
    out = []
    path = os.path.join(run_dir, "websrv.jsonl")
    if os.path.exists(path):
        with open(path) as f:
            for line in f:
                e = json.loads(line)
                if e.get("name") == name:
                    out.append(e)
    return out


driver = chromium(profile, 500, 900)
page = Page(driver, url)
step = "start"
started = time.monotonic()
try:
    def type_into(pred, text, shown):
        page.tap(pred, done=lambda: page.has(lambda v: pred(v) and v.get("focused")))
        for i, ch in enumerate(text):
            ActionChains(driver).send_keys(ch).perform()
            page.wait(lambda: page.has(lambda v: pred(v) and v.get("text") == shown(text[:i + 1])))

    step = "the login screen shows its fields"
    driver.get(url)
    user_field = kind("TextField", placeholder="Enter the user name")
    pwd_field = kind("TextField", placeholder="Enter the password")
    page.wait(lambda: page.has(user_field))

    step = "the cloud account logged in"
    type_into(user_field, user, lambda t: t)
    type_into(pwd_field, password, lambda t: "\u2022" * len(t))
    ActionChains(driver).send_keys(Keys.ENTER).perform()
    page.wait(lambda: page.has(kind("TableView")))

    step = "the square tab shows the start page in its web view"
    page.tap(kind("Button", tag=SQUARE_TAB),
             done=lambda: page.has(lambda v: v.get("kind") == "WebView" and v.get("title") == "Video square"))

    step = "the demo camera's live link opens the live player"
    # A link is followed by its address (not by a touch): clicked once the
    # application shows it with nothing over the page.
    href = f"/video/20/{serial}"
    page.wait(lambda: page.has(lambda v: v.get("kind") == "WebView"
                               and any(l.get("href") == href for l in v.get("links", [])))
              and not page.tree().get("alerts"))
    before = max([a["n"] for a in page.acts()] or [0])

    def click_link():
        # The page may draw the link again between finding and clicking it
        # (a stale element, which wait counts as not yet): find and click in
        # one go.
        links = [e for e in driver.find_elements(By.CSS_SELECTOR, "[data-role=link]")
                 if e.get_attribute("data-href") == href and e.is_displayed()]
        if not links:
            return False
        links[0].click()
        return True
    page.wait(click_link)
    answer = page.wait(lambda: [a for a in page.acts(before) if a["path"] == "/link"])[0]
    if answer.get("status") != 200:
        raise AssertionError(f"link not followed: {answer}")
    page.wait(lambda: page.has(kind("VideoView")) and page.has(kind("Label", text="Demo camera")))
    page.wait(lambda: page.has(lambda v: v.get("kind") == "WebView" and v.get("title") == "Comments"))
    page.wait(lambda: websrv_log("v934"))

    step = "back from the live player"
    page.tap(lambda v: v.get("kind") == "Button" and any(c.get("image") == "white_back.png"
                                                         for c in v.get("children", [])),
             done=lambda: not page.has(kind("VideoView")))

    step = "the device list's share button opens the share screen"
    page.tap(kind("Button", tag=100), done=lambda: page.has(kind("TableView")))
    page.tap(lambda v: v.get("myNum") == 0,
             done=lambda: page.has(kind("TextField", placeholder="Enter a title")))

    step = "the place hidden, the description typed, shared"
    page.tap(kind("Button", title="Show location"),
             done=lambda: page.has(kind("Button", title="Hide location")))
    type_into(kind("TextView", tag=102), "a&b", lambda t: t)
    page.tap(kind("Button", title="Share"), done=lambda: websrv_log("v928"))

    step = "websrv got an empty location and the escaped description"
    e = page.wait(lambda: websrv_log("v928"))[-1]
    if e["members"].get("location") != "" or e["members"].get("description") != "a%26b" or e["error"]:
        raise AssertionError(f"share request: {e}")
    print(f"browser square: all steps passed in {time.monotonic() - started:.1f} s")
except Exception as e:  # report the step, then fail
    print(f"browser square failed at step '{step}': {e!r}")
    try:
        print(page.dump())
    except Exception:
        pass
    sys.exit(1)
finally:
    driver.quit()
