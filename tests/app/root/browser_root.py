"""Drives the application's root screen through the control page in headless
Chromium: the tabs appear when the advert has gone, and a tab bar press shows
the discovery tab with its tiles.

usage: browser_root.py PAGE_URL PROFILE_DIR [SCREENSHOT]
Exits 0 when every step passed; prints the failing step otherwise.
"""
import os
import sys
import time

from selenium.webdriver.common.by import By

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)).rsplit(os.sep + "tests" + os.sep, 1)[0],
                                "tests", "support"))
from page_kit import Page, chromium, kind_text, over, placed  # noqa: E402

url, profile = sys.argv[1], sys.argv[2]
shot = sys.argv[3] if len(sys.argv) > 3 else None

driver = chromium(profile, 500, 900)  # the whole screen in view: the page is not scrolled for taps
page = Page(driver, url)
wait = page.wait
step = "start"
started = time.monotonic()
try:
    def labels(text):
        return [e for e in driver.find_elements(By.CSS_SELECTOR, "[data-kind=Label]") if e.text == text]

    def tile():
        # The discovery tab's tiles: the company web site's tile among them, drawn as its picture.
        return [e for e in driver.find_elements(By.CSS_SELECTOR, "[data-kind=Button] img[data-role=icon]")
                if e.get_attribute("data-name") == "enNewZvoff.png" and e.is_displayed()
                and driver.execute_script("return arguments[0].naturalWidth", e) > 0]

    def advert():
        # The advert: a picture as large as the window, laid over the tabs (its own button lies over
        # the Discover tab's part of the bar) until it goes by itself.
        window = page.window()
        width, height = window["frame"][2:4]
        return [v for v, f, _ in placed(window, lambda v: v.get("kind") == "ImageView")
                if f[2] >= width and f[3] >= height]

    step = "the advert goes, and the page shows the four tabs"
    driver.get(url)
    wait(lambda: not advert())
    for title in ("Devices", "Media", "Square", "Discover"):
        wait(lambda: labels(title))

    step = "the first tab is the not-connected screen"
    wait(lambda: labels("WIFI"))

    step = "the discovery tab"
    # The tab bar's button under the tab's label takes the touch.
    page.tap(wait(lambda: over(page, kind_text("Label", "Discover"))),
             done=lambda: page.has(kind_text("Button", "enNewZvoff.png")))
    wait(tile)

    step = "a press anywhere in a tab's part of the bar, beside its icon too, reaches that tab's button"
    # Each tab's button is the whole of its part of the bar, its icon button laid over the middle:
    # a press left of the icon, at the icon's height, is the tab button's.
    for title in ("Devices", "Media", "Square", "Discover"):
        x, y = page.center(kind_text("Label", title))
        parts = [(v, f) for v, f, _ in placed(page.window(), lambda v: v.get("kind") == "Button")
                 if f[0] <= x < f[0] + f[2] and f[1] <= y < f[1] + f[3] and f[2] >= 60]
        icons = [f for v, f, _ in placed(page.window(), lambda v: v.get("kind") == "Button" and v.get("image"))
                 if f[0] <= x < f[0] + f[2] and f[2] < 60 and abs(f[1] - y) < 40]
        assert parts and icons, (title, parts, icons)
        part, icon = parts[-1], icons[-1]
        before = max([a["n"] for a in page.acts()] or [0])
        page.press([((part[1][0] + icon[0]) / 2, icon[1] + icon[3] / 2)])
        got = wait(lambda: page._touch_after(before))
        assert got[1]["answer"].get("hit") == part[0]["id"], (title, part, icon, got)
    if shot:
        driver.save_screenshot(shot)
    print(f"browser root: all steps passed in {time.monotonic() - started:.1f} s")
except Exception as e:  # report the step, then fail
    print(f"browser root failed at step '{step}': {e!r}")
    print(page.dump())
    sys.exit(1)
finally:
    driver.quit()
