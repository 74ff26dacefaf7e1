"""Adds devices through the control page in headless Chromium, on make run's
demonstration: the cloud account logs in, the add button opens the kind
choice, the LAN search lists the emulated devices and the one not in the
account is added (its row appears), then a typed serial number is added
(its row appears); after a logout the login screen's back button leads to
the start screen: its help video plays, then its carousel shows the
video's pictures and turns by itself.

usage: browser_add.py PAGE_URL PROFILE_DIR USER PASSWORD LAN_SERIAL TYPED_SERIAL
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
from selenium.common.exceptions import NoSuchElementException, StaleElementReferenceException, TimeoutException
from selenium.webdriver.support.ui import WebDriverWait

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)).rsplit(os.sep + "tests" + os.sep, 1)[0],
                                "tests", "support"))
from page_kit import chromium, endpoint  # noqa: E402

url, profile, user, password, lan_serial, typed_serial = sys.argv[1:7]
token, base = endpoint(url)


def tree():
    req = urllib.request.Request(base + "/tree", headers={"X-Brindle-Token": token})
    with urllib.request.urlopen(req, timeout=10) as r:
        return json.loads(r.read().decode())


def views(pred):
    """Views of the window that match |pred|, depth first."""
    found = []

    def walk(v):
        if pred(v):
            found.append(v)
        for c in v.get("children", []):
            walk(c)
    walk(tree().get("window") or {})
    return found


def one(pred):
    found = views(pred)
    if not found:
        raise LookupError("no such view")
    return found[-1]


driver = chromium(profile)
wait = WebDriverWait(driver, 60, poll_frequency=0.1,
                     ignored_exceptions=(StaleElementReferenceException, NoSuchElementException, LookupError,
                                         IndexError))
step = "start"
started = time.monotonic()


def click_element(find):
    """Clicks where a person would: the screen decides what is hit there.
    The page redraws from each new tree, so a found element may go stale
    before the click: find it again then."""
    def attempt(d):
        ActionChains(d).move_to_element(find(d)).click().perform()
        return True
    wait.until(attempt)


def click(pred):
    """Clicks, in the page, the view the tree names."""
    click_element(lambda d: d.find_element(By.CSS_SELECTOR, f"[data-id='{one(pred)['id']}']"))


def field(text):
    return [e for e in driver.find_elements(By.CSS_SELECTOR, "[data-kind=TextField]") if e.text == text][0]


def typed(text, shown):
    for i, ch in enumerate(text):
        ActionChains(driver).send_keys(ch).perform()
        wait.until(lambda d: field(shown(text[:i + 1])))


def device_row(serial):
    """The list's row of |serial|; the list is scrolled down (a wheel over
    its table, as a person scrolls) while the row is not among those shown."""
    def find(d):
        rows = [e for e in d.find_elements(By.CSS_SELECTOR, "[data-kind=TableView] [data-kind]")
                if f"({serial})" in e.text]
        if rows:
            return rows[-1]
        table = d.find_element(By.CSS_SELECTOR, "[data-kind=TableView]")
        d.execute_script("arguments[0].dispatchEvent(new WheelEvent('wheel', {deltaY: 250, bubbles: true, "
                         "cancelable: true}))", table)
        return None
    return find


def add_button(v):
    return v.get("kind") == "Button" and v.get("image") == "\u672a\u6807\u9898-1(2).png"


def kind_button(v):
    return v.get("kind") == "Button" and v.get("tag") == 101 and v.get("backgroundImage") == "ss2.png"


try:
    step = "the login screen"
    driver.get(url)
    wait.until(lambda d: field("Enter the user name"))
    field("Enter the user name").click()
    typed(user, lambda t: t)
    field("Enter the password").click()
    typed(password, lambda t: "\u2022" * len(t))
    ActionChains(driver).send_keys(Keys.ENTER).perform()

    step = "the account's device list"
    wait.until(lambda d: [e for e in d.find_elements(By.CSS_SELECTOR, "[data-kind=TableView] [data-kind]")
                          if "Demo camera" in e.text])

    step = "the add button opens the kind choice; a camera kind opens the methods"
    click(add_button)
    click(kind_button)

    step = "the LAN search lists the emulated devices"
    # A search that fails (the SDK may be searching in the background
    # already) shows nothing: a person searches again.
    for attempt in range(3):
        click(lambda v: v.get("kind") == "Button" and v.get("tag") == 102)
        try:
            WebDriverWait(driver, 20, poll_frequency=0.1, ignored_exceptions=(LookupError,)).until(
                lambda d: one(lambda v: v.get("kind") == "SearchShowVIew"))
            break
        except TimeoutException:
            pass
    wait.until(lambda d: one(lambda v: v.get("kind") == "SearchShowVIew"))
    wait.until(lambda d: all(t in d.find_element(By.CSS_SELECTOR, "[data-kind=SearchShowVIew]").text
                             for t in (lan_serial, "newcam", "b41dd1e0000de301")))

    step = "the device not in the account is added: its row appears"
    click_element(lambda d: [e for e in d.find_elements(By.CSS_SELECTOR,
                                                        "[data-kind=SearchShowVIew] [data-kind=TableViewCell]")
                             if lan_serial in e.text][0])
    wait.until(device_row(lan_serial))

    step = "a typed serial number is added: its row appears"
    wait.until(lambda d: one(add_button) and not views(lambda v: v.get("kind") == "SearchShowVIew"))
    click(add_button)
    step = "typed: the kind"
    click(kind_button)
    step = "typed: the serial-number method"
    # A click right after the screen appeared is sometimes not taken (the
    # touch ends outside the button): click again, as a person would.
    for _ in range(3):
        click(lambda v: v.get("kind") == "Button" and v.get("tag") == 101)
        try:
            WebDriverWait(driver, 10, poll_frequency=0.1, ignored_exceptions=(LookupError, IndexError)).until(
                lambda d: field("Enter the serial number"))
            break
        except TimeoutException:
            pass
    step = "typed: the serial-number screen"
    wait.until(lambda d: field("Enter the serial number"))
    step = "typed: the serial typed, then Return"
    click_element(lambda d: field("Enter the serial number"))
    wait.until(lambda d: one(lambda v: v.get("kind") == "TextField" and v.get("focused")))
    typed(typed_serial, lambda t: t)
    ActionChains(driver).send_keys(Keys.ENTER).perform()
    wait.until(device_row(typed_serial))

    step = "the personal centre logs out: the login screen"
    click(lambda v: v.get("kind") == "Button" and v.get("backgroundImage") == "MZ_Person.png")
    click(lambda v: v.get("kind") == "Button" and v.get("title") == "Log out")
    wait.until(lambda d: one(lambda v: v.get("kind") == "TextField" and v.get("placeholder") == "Enter the user name"))
    step = "the login screen's back button: the start screen with its help video"
    click(lambda v: v.get("kind") == "Button" and v.get("frame") == [5, 30, 60, 30])

    def player(v):
        return v.get("kind") == "VideoView" and v.get("frame") == [0, 100, 320, 180] and not v.get("hidden")
    wait.until(lambda d: one(player))
    # The login screen covered it at the launch, which paused the video: a
    # person taps the video to play it.
    click(lambda v: v.get("kind") == "Button" and v.get("frame") == [145, 190, 30, 30])

    def shown(d, css):
        return [i for i in d.find_elements(By.CSS_SELECTOR, css)
                if d.execute_script("return arguments[0].naturalWidth", i) > 0]
    wait.until(lambda d: shown(d, f"[data-id='{one(player)['id']}'] img[data-role=video]"))

    step = "after the video: the carousel with the video's pictures"
    wait.until(lambda d: one(lambda v: v.get("kind") == "PageControl" and not v.get("hidden")))
    wait.until(lambda d: len(shown(d, "[data-kind=ScrollView] img[data-role=video]")) >= 3)
    step = "the carousel turns by itself"
    page = one(lambda v: v.get("kind") == "PageControl")["currentPage"]
    wait.until(lambda d: one(lambda v: v.get("kind") == "PageControl")["currentPage"] != page)
    print(f"browser add: all steps passed in {time.monotonic() - started:.1f} s")
except Exception as e:  # report the step, then fail
    print(f"browser add failed at step '{step}': {e!r}")
    try:
        print(json.dumps(tree())[:20000])
    except Exception:
        pass
    sys.exit(1)
finally:
    driver.quit()
