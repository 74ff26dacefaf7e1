"""What the page tests share: the control page's address and token, and
headless Chromium opened on a profile folder of the test's own.

A script in tests/<folder>/ reaches it with
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__))
                                    .rsplit(os.sep + "tests" + os.sep, 1)[0], "tests", "support"))
"""
import urllib.parse

from selenium import webdriver
from selenium.webdriver.chrome.service import Service


def endpoint(url):
    """The page's token and its endpoint's base address (scheme://host:port)."""
    parts = urllib.parse.urlsplit(url)
    return urllib.parse.parse_qs(parts.query)["token"][0], f"{parts.scheme}://{parts.netloc}"


def chromium(profile, width=500, height=700):
    """Headless Chromium with its profile in |profile|, the window width x height."""
    opts = webdriver.ChromeOptions()
    opts.binary_location = "/usr/bin/chromium"
    for a in ("--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
              "--disable-background-networking", "--disable-component-update", "--disable-sync",
              "--disable-dev-shm-usage", f"--user-data-dir={profile}", f"--window-size={width},{height}"):
        opts.add_argument(a)
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=opts)


def tree_of(base, token):
    """The endpoint's view tree, parsed."""
    import json
    import urllib.request
    req = urllib.request.Request(base + "/tree", headers={"X-Brindle-Token": token})
    with urllib.request.urlopen(req, timeout=10) as r:
        return json.loads(r.read().decode())


def views(node, pred):
    """Every view of a tree node (depth first) for which pred holds."""
    out = [node] if pred(node) else []
    for c in node.get("children", []):
        out += views(c, pred)
    return out


SPORTS_SETTINGS_TAG = 9002  # the sports camera screen's settings button


def open_sports_settings(driver, wait, base, token):
    """On the sports camera screen: closes the empty-password tip when it shows, then presses the
    settings button of the title bar (a transparent button over the settings picture)."""
    from selenium.webdriver.common.by import By

    def go(d):
        window = tree_of(base, token).get("window") or {}
        for tip in views(window, lambda v: v.get("kind") == "MZ_PRPB_AlertView"):
            for ok in views(tip, lambda v: v.get("kind") == "Button" and v.get("title")):
                found = d.find_elements(By.CSS_SELECTOR, f"[data-id='{ok['id']}']")
                if found and found[0].is_displayed():
                    found[0].click()
                return False
        button = views(window, lambda v: v.get("tag") == SPORTS_SETTINGS_TAG)
        if not button:
            return False
        found = d.find_elements(By.CSS_SELECTOR, f"[data-id='{button[0]['id']}']")
        if not found or not found[0].is_displayed():
            return False
        found[0].click()
        return True
    wait.until(go)
