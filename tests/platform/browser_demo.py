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

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)).rsplit(os.sep + "tests" + os.sep, 1)[0],
                                "tests", "support"))
from page_kit import Page, chromium, endpoint, kind_text  # noqa: E402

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
page = Page(driver, url)
wait = page.wait
step = "start"
started = time.monotonic()
try:
    step = "403 without the token"
    assert status_without_token() == 403

    step = "page shows the label"
    driver.get(url)
    def label():
        return driver.find_element(By.CSS_SELECTOR, "[data-kind=Label]").text
    wait(lambda: label() == "Hello")

    def element(kind, text):
        for e in driver.find_elements(By.CSS_SELECTOR, f"[data-kind={kind}]"):
            if e.text == text:
                return e
        raise LookupError(f"no {kind} {text!r}")

    def focused(secure):
        return lambda: page.has(lambda v: v.get("kind") == "TextField" and v.get("focused")
                                and bool(v.get("secure")) == secure)

    step = "tap the button"
    page.tap(kind_text("Button", "Tap me"), done=lambda: page.has(kind_text("Label", "Tapped 1")))
    wait(lambda: label() == "Tapped 1")

    step = "type into the field"
    page.tap(kind_text("TextField", "Name"), done=focused(False))
    wait(lambda: page.tree()["focus"] is not None)
    ActionChains(driver).send_keys("abc").perform()
    wait(lambda: label() == "Hello, abc")
    wait(lambda: element("TextField", "abc"))

    step = "secure field shows bullets"
    page.tap(kind_text("TextField", "Password"), done=focused(True))
    ActionChains(driver).send_keys("pw9").perform()
    wait(lambda: element("TextField", "\u2022\u2022\u2022"))
    dump = tree()
    assert "pw9" not in dump, dump
    assert "\u2022" * 3 in json.dumps(json.loads(dump), ensure_ascii=False), dump

    step = "alert button"
    page.tap(kind_text("Button", "Alert"), done=lambda: page.tree().get("alerts"))
    wait(lambda: driver.find_elements(By.CSS_SELECTOR, "[data-kind=Alert]"))
    wait(lambda: element("Button", "Tap me"))  # still drawn under the alert
    page.alert("OK")
    wait(lambda: label() == "Alert: OK")
    wait(lambda: not driver.find_elements(By.CSS_SELECTOR, "[data-kind=Alert]"))
    if shot:
        driver.save_screenshot(shot)
    print(f"browser demo: all steps passed in {time.monotonic() - started:.1f} s")
except Exception as e:  # report the step, then fail
    print(f"browser demo failed at step '{step}': {e!r}")
    print(page.dump())
    sys.exit(1)
finally:
    driver.quit()
