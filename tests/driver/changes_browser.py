#!/usr/bin/env python3
"""The changes page of a build in a real browser, opened from disk: headless Chromium through Selenium.

  tests/driver/changes_browser.py GAME_FOLDER GAME:PICTURE:BEFORE_BMP:AFTER_BMP ... [--crop GAME:PICTURE ...]

Checks: every picture is lazy and decodes, one per BMP of the page's folder; the browser logs no
error; each named picture is shown before and after in one pair, and each side's pixels as shown
(scaled without smoothing) are those of the BMP given for it; each --crop picture (a level image cut
down to its changed cells) is shown before and after with other pixels. Prints one line per failure
and exits 1 when any check failed.
"""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import gallery_browser as gallery  # noqa: E402  (its browser, waits and screenshots)
from PIL import Image  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402

check = gallery.check


def check_pictures(driver, game):
    bmps = gallery.files_of(os.path.join(game, 'CHANGES'), '.BMP')
    count = driver.execute_script("return document.images.length")
    check(count == len(bmps), 'the page shows %d pictures, its folder holds %d BMPs' % (count, len(bmps)))
    check(driver.execute_script("return [...document.images].every(i => i.loading === 'lazy')"),
          'a picture is not loaded lazily')
    driver.execute_script("[...document.images].forEach(i => i.loading = 'eager')")
    check(gallery.wait_for(driver, "return [...document.images].every(i => i.complete)", 120), 'the pictures did not all load')
    broken = driver.execute_script(
        "return [...document.images].filter(i => !(i.naturalWidth > 0)).map(i => i.getAttribute('src'))")
    check(not broken, 'pictures that do not decode: %s' % broken[:5])


def pair_images(driver, game_file, picture):
    """The before and after images of one picture's pair, or None."""
    found = driver.execute_script("""
        const want = s => 'CHANGES/' + arguments[0] + '/' + s + '/' + arguments[1];
        for (const f of document.querySelectorAll('figure.pair')) {
            const imgs = [...f.querySelectorAll('img')];
            const side = s => imgs.find(i => decodeURIComponent(i.getAttribute('src')) === want(s));
            if (side('before') && side('after')) return [side('before'), side('after')];
        }
        return null;""", game_file, picture)
    check(found, '%s %s is not shown before and after in one pair' % (game_file, picture))
    return found


def shown(driver, img):
    driver.execute_script("arguments[0].scrollIntoView()", img)
    driver.execute_async_script("arguments[0].decode().then(arguments[1], arguments[1])", img)
    time.sleep(0.2)
    return gallery.png(img.screenshot_as_png)


def check_pair(driver, game_file, picture, before_bmp, after_bmp):
    imgs = pair_images(driver, game_file, picture)
    if not imgs:
        return
    for img, bmp, side in zip(imgs, (before_bmp, after_bmp), ('before', 'after')):
        expected = Image.open(bmp).convert('RGB')
        width = driver.execute_script("return arguments[0].getBoundingClientRect().width", img)
        scale = round(width / expected.size[0])
        expected = expected.resize((expected.size[0] * scale, expected.size[1] * scale), Image.NEAREST)
        got = shown(driver, img)
        check(got.size == expected.size and list(got.getdata()) == list(expected.getdata()),
              '%s %s %s is not shown with the pixels of %s' % (game_file, picture, side, bmp))
    check(list(shown(driver, imgs[0]).getdata()) != list(shown(driver, imgs[1]).getdata()),
          '%s %s looks the same before and after' % (game_file, picture))


def check_crop(driver, game_file, picture):
    imgs = pair_images(driver, game_file, picture)
    if not imgs:
        return
    boxes = [img.find_element(By.XPATH, '..') for img in imgs]
    check(all('crop' in b.get_attribute('class') for b in boxes), '%s %s is not cut down to its cells' % (game_file, picture))
    for img in imgs:
        shown(driver, img)
    before, after = (gallery.png(b.screenshot_as_png) for b in boxes)
    check(before.size == after.size and list(before.getdata()) != list(after.getdata()),
          'the cut-out of %s %s looks the same before and after' % (game_file, picture))


def main():
    game = os.path.realpath(sys.argv[1])
    pairs, crops, into = [], [], None
    for a in sys.argv[2:]:
        if a == '--crop':
            into = crops
            continue
        (into if into is not None else pairs).append(a.split(':'))
    driver = gallery.browser()
    try:
        driver.get('file://' + os.path.join(game, 'CHANGES.HTML'))
        check(driver.title.startswith('QORVEX: what the build changed'), 'the page did not open: %r' % driver.title)
        check_pictures(driver, game)
        for game_file, picture, before_bmp, after_bmp in pairs:
            check_pair(driver, game_file, picture, before_bmp, after_bmp)
        for game_file, picture in crops:
            check_crop(driver, game_file, picture)
        errors = [e for e in driver.get_log('browser') if e['level'] in ('SEVERE', 'ERROR')]
        check(not errors, 'the browser logged errors: %s' % [e['message'] for e in errors[:5]])
    finally:
        driver.quit()
    print('changes page in the browser: %s' % ('%d failure(s)' % len(gallery.failures) if gallery.failures else 'all passed'))
    return 1 if gallery.failures else 0


if __name__ == '__main__':
    sys.exit(main())
