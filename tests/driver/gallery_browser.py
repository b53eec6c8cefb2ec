#!/usr/bin/env python3
"""The gallery page of a mod folder in a real browser, opened from disk: headless Chromium through
Selenium.

  tests/driver/gallery_browser.py MOD_FOLDER

Checks: every picture is lazy and decodes, one per BMP of the folder; every sound is a player that
loads nothing until asked and then has a duration; the browser logs no error; the filter hides the
sections and pictures whose names do not hold the text; the mask toggle changes the level's pixels;
a screenshot of the sprite sheet holds each sprite's pixels at its place. Prints one line per failure
and exits 1 when any check failed.
"""
import io
import os
import sys
import time

from PIL import Image
from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print('FAIL: ' + what)


def browser():
    options = webdriver.ChromeOptions()
    options.binary_location = '/usr/bin/chromium'
    for a in ('--headless=new', '--disable-gpu', '--window-size=1400,1000', '--force-device-scale-factor=1',
              '--hide-scrollbars', '--autoplay-policy=no-user-gesture-required'):
        options.add_argument(a)
    if os.geteuid() == 0:  # Chromium's sandbox refuses to start as root
        options.add_argument('--no-sandbox')
    options.set_capability('goog:loggingPrefs', {'browser': 'ALL'})
    return webdriver.Chrome(service=Service('/usr/bin/chromedriver'), options=options)


def wait_for(driver, script, seconds=60):
    end = time.time() + seconds
    while time.time() < end:
        if driver.execute_script(script):
            return True
        time.sleep(0.2)
    return False


def files_of(mod, ext):
    found = []
    for folder, _, names in os.walk(mod):
        found += [os.path.join(folder, n) for n in names if n.upper().endswith(ext)]
    return found


def check_pictures(driver, mod):
    bmps = files_of(mod, '.BMP')
    count = driver.execute_script("return document.images.length")
    check(count == len(bmps), 'the page shows %d pictures, the folder holds %d BMPs' % (count, len(bmps)))
    lazy = driver.execute_script("return [...document.images].every(i => i.loading === 'lazy')")
    check(lazy, 'a picture is not loaded lazily')
    loaded_at_start = driver.execute_script("return [...document.images].filter(i => i.complete && i.naturalWidth).length")
    check(loaded_at_start < count, 'every picture was loaded at once (%d)' % loaded_at_start)
    driver.execute_script("[...document.images].forEach(i => i.loading = 'eager')")
    check(wait_for(driver, "return [...document.images].every(i => i.complete)", 120), 'the pictures did not all load')
    broken = driver.execute_script(
        "return [...document.images].filter(i => !(i.naturalWidth > 0)).map(i => i.getAttribute('src'))")
    check(not broken, 'pictures that do not decode: %s' % broken[:5])


def check_sounds(driver, mod):
    wavs = files_of(mod, '.WAV')
    count = driver.execute_script("return document.querySelectorAll('audio').length")
    check(count == len(wavs), 'the page has %d players, the folder holds %d WAVs' % (count, len(wavs)))
    check(driver.execute_script("return [...document.querySelectorAll('audio')].every(a => a.preload === 'none')"),
          'a player loads its sound before it is asked to')
    driver.execute_script("document.querySelectorAll('audio').forEach(a => { a.preload = 'metadata'; a.load(); })")
    ok = wait_for(driver, "return [...document.querySelectorAll('audio')].every(a => a.readyState >= 1 || a.error)", 120)
    check(ok, 'the sounds did not all load')
    bad = driver.execute_script(
        "return [...document.querySelectorAll('audio')].filter(a => !(a.duration > 0 && isFinite(a.duration)))"
        ".map(a => a.getAttribute('src'))")
    check(not bad, 'players without a duration: %s' % bad[:5])


def visible_names(driver):
    return driver.execute_script("""
        return [...document.querySelectorAll('section.game')].filter(s => !s.hidden).map(s => [s.dataset.name,
            [...s.querySelectorAll('[data-name]')].filter(f => !f.hidden).map(f => f.dataset.name)]);""")


def check_filter(driver):
    box = driver.find_element(By.ID, 'filter')
    total = driver.execute_script("return document.querySelectorAll('section.game').length")
    for text in ('sp00-001', 'sound1', 'level100.bmp'):
        box.clear()
        box.send_keys(text)
        shown = visible_names(driver)
        check(shown, 'the filter "%s" hides every section' % text)
        check(len(shown) < total, 'the filter "%s" hides no section' % text)
        for section, figures in shown:
            if text in section:
                continue
            check(figures and all(text in f for f in figures),
                  'the filter "%s" shows in %s: %s' % (text, section, [f for f in figures if text not in f][:3]))
    box.clear()
    box.send_keys(' ')
    check(len(visible_names(driver)) == total, 'an empty filter does not show every section again')


def png(data):
    return Image.open(io.BytesIO(data)).convert('RGB')


def check_mask_toggle(driver):
    buttons = driver.find_elements(By.CSS_SELECTOR, 'button.masktoggle')
    check(buttons, 'no level has a mask toggle')
    if not buttons:
        return
    level = buttons[0].find_element(By.XPATH, "./ancestor::div[contains(@class,'level')]")
    view = level.find_element(By.CSS_SELECTOR, '.levelbox')
    driver.execute_script("arguments[0].scrollIntoView()", view)
    # The level image fully decoded before its pixels are taken.
    driver.execute_async_script("arguments[0].querySelector('img').decode().then(arguments[1], arguments[1])", view)
    time.sleep(0.5)
    before = png(view.screenshot_as_png)
    driver.execute_script("arguments[0].click()", buttons[0])
    check(wait_for(driver, "return !!document.querySelector('canvas.maskover[data-drawn]')", 30), 'the mask was not drawn')
    after = png(view.screenshot_as_png)
    changed = sum(1 for a, b in zip(before.getdata(), after.getdata()) if a != b)
    check(changed > before.size[0] * before.size[1] // 20, 'the mask toggle changed only %d pixels of the level' % changed)
    driver.execute_script("arguments[0].click()", buttons[0])
    # The page is drawn again when the browser gets to it: a loaded machine may take a moment.
    deadline = time.time() + 10
    while True:
        again = png(view.screenshot_as_png)
        if list(again.getdata()) == list(before.getdata()) or time.time() > deadline:
            break
        time.sleep(0.2)
    check(list(again.getdata()) == list(before.getdata()), 'the mask toggle does not hide the mask again')


def check_sprite_sheet(driver, mod):
    """Each sprite's pixels, scaled without smoothing, where the sheet places it: the sheet is shot a
    window at a time, each sprite checked in the first shot that holds it whole."""
    driver.execute_script("document.querySelector('header').style.position = 'static'")
    driver.set_window_size(1400, 4000)
    sheet = driver.execute_script("""
        const sheet = [...document.querySelectorAll('.sheet')].find(s => s.querySelector('img[src*="SP00-"]'));
        if (!sheet) return null;
        const top = sheet.getBoundingClientRect().top + window.scrollY, left = sheet.getBoundingClientRect().left;
        return {top: top, cells: [...sheet.querySelectorAll('img')].map(i => {
            const r = i.getBoundingClientRect();
            return [decodeURIComponent(i.getAttribute('src')), r.left - left, r.top + window.scrollY - top, r.width, r.height];
        }), left: left};""")
    check(sheet, 'no sprite sheet')
    if not sheet:
        return
    # Every picture of the sheet decoded before the shots (lazy loading is checked elsewhere), and
    # the sheet measured again once they are: a picture that came in late moves what follows it.
    driver.execute_async_script("""
        const done = arguments[arguments.length - 1];
        const sheet = [...document.querySelectorAll('.sheet')].find(s => s.querySelector('img[src*="SP00-"]'));
        const imgs = [...document.querySelectorAll('img')].filter(i => i.compareDocumentPosition(sheet) & 2 || sheet.contains(i));
        imgs.forEach(i => i.loading = 'eager');
        Promise.all(imgs.map(i => i.decode().catch(() => null))).then(done, done);""")
    sheet = driver.execute_script("""
        const sheet = [...document.querySelectorAll('.sheet')].find(s => s.querySelector('img[src*="SP00-"]'));
        const top = sheet.getBoundingClientRect().top + window.scrollY, left = sheet.getBoundingClientRect().left;
        return {top: top, cells: [...sheet.querySelectorAll('img')].map(i => {
            const r = i.getBoundingClientRect();
            return [decodeURIComponent(i.getAttribute('src')), r.left - left, r.top + window.scrollY - top, r.width, r.height];
        }), left: left};""")
    wrong, left = [], sorted(sheet['cells'], key=lambda c: c[2])
    while left:
        driver.execute_script("window.scrollTo(0, arguments[0])", sheet['top'] + left[0][2])
        scroll = driver.execute_script("return window.scrollY")
        shot = png(driver.get_screenshot_as_png())
        rest = []
        for src, x, y, w, h in left:
            at_x, at_y = round(sheet['left'] + x), round(sheet['top'] + y - scroll)
            if at_y < 0 or at_y + h > shot.size[1]:
                rest.append((src, x, y, w, h))
                continue
            sprite = Image.open(os.path.join(mod, src)).convert('RGB')
            scale = round(w / sprite.size[0])
            expected = sprite.resize((sprite.size[0] * scale, sprite.size[1] * scale), Image.NEAREST)
            region = shot.crop((at_x, at_y, at_x + expected.size[0], at_y + expected.size[1]))
            if list(region.getdata()) != list(expected.getdata()):
                wrong.append(src)
        if len(rest) == len(left):
            check(False, 'sprites taller than the window: %s' % [c[0] for c in rest[:3]])
            break
        left = rest
    check(not wrong, '%d of %d sprites are not at their place in the sheet: %s' % (len(wrong), len(sheet['cells']), wrong[:5]))
    check(len(sheet['cells']) == len([f for f in files_of(mod, '.BMP') if os.path.basename(f).upper().startswith('SP00-')]),
          'the sheet does not hold every sprite')


def main():
    mod = os.path.realpath(sys.argv[1])
    driver = browser()
    try:
        driver.get('file://' + os.path.join(mod, 'INDEX.HTML'))
        check(driver.title.startswith('QORVEX gallery'), 'the page did not open: %r' % driver.title)
        check_pictures(driver, mod)
        check_sounds(driver, mod)
        check_filter(driver)
        check_mask_toggle(driver)
        check_sprite_sheet(driver, mod)
        errors = [e for e in driver.get_log('browser') if e['level'] in ('SEVERE', 'ERROR')]
        check(not errors, 'the browser logged errors: %s' % [e['message'] for e in errors[:5]])
    finally:
        driver.quit()
    print('gallery in the browser: %s' % ('%d failure(s)' % len(failures) if failures else 'all passed'))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
