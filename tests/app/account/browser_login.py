"""Logs in to the demonstration's cloud account through the control page in
headless Chromium: the login screen's fields and button, the device row of
the account's list, opening it, and the row showing the device online.

usage: browser_login.py PAGE_URL PROFILE_DIR USER PASSWORD DEVICE_NAME
Exits 0 when every step passed; prints the failing step otherwise.
"""
import json
import os
import sys
import time
import urllib.request

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.common.exceptions import StaleElementReferenceException
from selenium.webdriver.support.ui import WebDriverWait

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)).rsplit(os.sep + "tests" + os.sep, 1)[0],
                                "tests", "support"))
from page_kit import chromium, endpoint  # noqa: E402

url, profile, user, password, device = sys.argv[1:6]
token, base = endpoint(url)


def tree():
    req = urllib.request.Request(base + "/tree", headers={"X-Brindle-Token": token})
    with urllib.request.urlopen(req, timeout=10) as r:
        return r.read().decode()


def focused_field():
    """The text field that has the keyboard focus, from the view tree."""
    def walk(v):
        if v.get("kind") == "TextField" and v.get("focused"):
            return v
        for c in v.get("children", []):
            found = walk(c)
            if found:
                return found
        return None
    return walk(json.loads(tree()).get("window") or {})


driver = chromium(profile)
wait = WebDriverWait(driver, 60, poll_frequency=0.1,
                     ignored_exceptions=(StaleElementReferenceException, LookupError, IndexError))
step = "start"
started = time.monotonic()
try:
    def field(placeholder_or_text):
        return [e for e in driver.find_elements(By.CSS_SELECTOR, "[data-kind=TextField]")
                if e.text == placeholder_or_text][0]

    def typed(text, shown):
        # One key at a time, each shown in the field before the next.
        for i, ch in enumerate(text):
            ActionChains(driver).send_keys(ch).perform()
            wait.until(lambda d: field(shown(text[:i + 1])))

    step = "the login screen shows its two fields"
    driver.get(url)
    wait.until(lambda d: field("Enter the user name"))

    step = "the account typed into its field"
    field("Enter the user name").click()
    wait.until(lambda d: focused_field() and focused_field().get("tag") == 1001)
    typed(user, lambda t: t)

    step = "the password typed into its field, then Return"
    field("Enter the password").click()
    wait.until(lambda d: focused_field() and focused_field().get("secure"))
    typed(password, lambda t: "\u2022" * len(t))
    ActionChains(driver).send_keys(Keys.ENTER).perform()

    step = "the account's device row appears"
    def row(d):
        return [e for e in d.find_elements(By.CSS_SELECTOR, "[data-kind=TableView] [data-kind]")
                if device in e.text and "\n" in e.text][-1]
    wait.until(row)

    step = "the device row opens the device's live view"
    row(driver).click()
    wait.until(lambda d: d.find_elements(By.CSS_SELECTOR, "[data-kind=VideoView]"))
    print(f"browser login: all steps passed in {time.monotonic() - started:.1f} s")
except Exception as e:  # report the step, then fail
    print(f"browser login failed at step '{step}': {e!r}")
    try:
        print(tree())
    except Exception:
        pass
    sys.exit(1)
finally:
    driver.quit()
