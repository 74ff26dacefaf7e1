"""Drives the application's root screen through the control page in headless
Chromium: the tabs appear after the advert, and a tab bar press shows the
discovery tab with its tiles.

usage: browser_root.py PAGE_URL PROFILE_DIR [SCREENSHOT]
Exits 0 when every step passed; prints the failing step otherwise.
"""
import os
import sys
import time
import urllib.request

from selenium.webdriver.common.by import By
from selenium.common.exceptions import StaleElementReferenceException
from selenium.webdriver.support.ui import WebDriverWait

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)).rsplit(os.sep + "tests" + os.sep, 1)[0],
                                "tests", "support"))
from page_kit import chromium, endpoint  # noqa: E402

url, profile = sys.argv[1], sys.argv[2]
shot = sys.argv[3] if len(sys.argv) > 3 else None
token, base = endpoint(url)


def tree():
    req = urllib.request.Request(base + "/tree", headers={"X-Brindle-Token": token})
    with urllib.request.urlopen(req, timeout=10) as r:
        return r.read().decode()


driver = chromium(profile)
wait = WebDriverWait(driver, 20, poll_frequency=0.05,
                     ignored_exceptions=(StaleElementReferenceException, LookupError))
step = "start"
started = time.monotonic()
try:
    def labels(text):
        return [e for e in driver.find_elements(By.CSS_SELECTOR, "[data-kind=Label]") if e.text == text]

    step = "the page shows the four tabs"
    driver.get(url)
    for title in ("Devices", "Media", "Square", "Discover"):
        wait.until(lambda d: labels(title))

    step = "the first tab is the not-connected screen"
    wait.until(lambda d: labels("WIFI"))

    step = "the discovery tab"
    def press_discover(d):
        labels("Discover")[0].click()
        return True
    wait.until(press_discover)
    # The tab's tiles: the company web site's tile among them.
    wait.until(lambda d: [e for e in d.find_elements(By.CSS_SELECTOR, "[data-kind=Button] .img")
                          if e.text == "enNewZvoff.png"])
    if shot:
        driver.save_screenshot(shot)
    print(f"browser root: all steps passed in {time.monotonic() - started:.1f} s")
except Exception as e:  # report the step, then fail
    print(f"browser root failed at step '{step}': {e!r}")
    try:
        print(tree())
    except Exception:
        pass
    sys.exit(1)
finally:
    driver.quit()
