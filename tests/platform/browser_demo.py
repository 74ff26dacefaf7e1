"""Drives the demo screen through the control page in headless Chromium.

usage: browser_demo.py PAGE_URL PROFILE_DIR [SCREENSHOT]
Exits 0 when every step passed; prints the failing step otherwise.
"""
import json
import os
import sys
import time
import urllib.error
import urllib.request

from selenium.webdriver.common.by import By
from selenium.webdriver.common.action_chains import ActionChains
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


def status_without_token():
    try:
        urllib.request.urlopen(base + "/tree", timeout=10)
    except urllib.error.HTTPError as e:
        return e.code
    return 200


driver = chromium(profile)
# The page redraws the screen on every change, so elements go stale often.
wait = WebDriverWait(driver, 15, poll_frequency=0.05,
                     ignored_exceptions=(StaleElementReferenceException, LookupError))
step = "start"
started = time.monotonic()
try:
    step = "403 without the token"
    assert status_without_token() == 403

    step = "page shows the label"
    driver.get(url)
    def label():
        return driver.find_element(By.CSS_SELECTOR, "[data-kind=Label]").text
    wait.until(lambda d: label() == "Hello")

    def element(kind, text):
        for e in driver.find_elements(By.CSS_SELECTOR, f"[data-kind={kind}]"):
            if e.text == text:
                return e
        raise LookupError(f"no {kind} {text!r}")

    def click(kind, text):
        def attempt(d):
            element(kind, text).click()
            return True
        wait.until(attempt)

    step = "tap the button"
    click("Button", "Tap me")
    wait.until(lambda d: label() == "Tapped 1")

    step = "type into the field"
    click("TextField", "Name")
    wait.until(lambda d: json.loads(tree())["focus"] is not None)
    ActionChains(driver).send_keys("abc").perform()
    wait.until(lambda d: label() == "Hello, abc")
    wait.until(lambda d: element("TextField", "abc"))

    step = "secure field shows bullets"
    click("TextField", "Password")
    ActionChains(driver).send_keys("pw9").perform()
    wait.until(lambda d: element("TextField", "\u2022\u2022\u2022"))
    dump = tree()
    assert "pw9" not in dump, dump
    assert "\u2022" * 3 in json.dumps(json.loads(dump), ensure_ascii=False), dump

    step = "alert button"
    click("Button", "Alert")
    wait.until(lambda d: d.find_elements(By.CSS_SELECTOR, "[data-kind=Alert]"))
    wait.until(lambda d: element("Button", "Tap me"))  # still drawn under the alert

    def press_ok(d):
        ok = [b for b in d.find_elements(By.CSS_SELECTOR, "[data-kind=Alert] button") if b.text == "OK"]
        if not ok:
            raise LookupError("no OK button")
        ok[0].click()
        return True
    wait.until(press_ok)
    wait.until(lambda d: label() == "Alert: OK")
    wait.until(lambda d: not d.find_elements(By.CSS_SELECTOR, "[data-kind=Alert]"))
    if shot:
        driver.save_screenshot(shot)
    print(f"browser demo: all steps passed in {time.monotonic() - started:.1f} s")
except Exception as e:  # report the step, then fail
    print(f"browser demo failed at step '{step}': {e!r}")
    try:
        print(tree())
    except Exception:
        pass
    sys.exit(1)
finally:
    driver.quit()
