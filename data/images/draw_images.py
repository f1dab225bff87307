#!/usr/bin/env python3
"""Draws every picture of the window from shapes, writes them as PNG files
with the program icon, and a resource script naming each one.

    draw_images.py OUT_DIR

One palette for all of them: a change of colour is one edit here and a
re-run (the Windows builds run this script themselves). Text is left to the
controls; the only lettering is the product name on its own picture.
"""
import math
import os
import sys

from PIL import Image, ImageDraw, ImageFont

# The palette. Colours are (red, green, blue).
BAND = (27, 54, 93)          # title band and dialog title bars
BAND_TAB = (44, 80, 124)     # tabs that are not selected
ACCENT = (41, 112, 196)      # our accent: OK buttons, icons
ACCENT_DARK = (29, 86, 156)
ORANGE = (254, 97, 0)        # progress and the main call to action
ORANGE_DARK = (214, 80, 0)
BODY = (237, 240, 244)       # around the pages
WHITE = (255, 255, 255)
LINE = (214, 219, 226)
GREY = (150, 157, 166)
GREY_BTN = (122, 131, 142)
TEXT = (70, 70, 70)
GREEN = (46, 160, 90)
RED = (208, 60, 52)
SOFT = (246, 248, 250)

SS = 4  # supersampling: shapes are drawn 4x and scaled down smoothly
FONT_BOLD = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
RADIUS = 4  # one corner radius for every button and box

OUT = {}


def canvas(w, h, fill=(0, 0, 0, 0)):
    img = Image.new("RGBA", (w * SS, h * SS), fill)
    return img, ImageDraw.Draw(img)


def s(v):
    return [round(x * SS) for x in v] if isinstance(v, (list, tuple)) else round(v * SS)


def done(name, img, w, h):
    OUT[name] = img.resize((w, h), Image.LANCZOS)


def rrect(d, box, r, fill=None, outline=None, width=1):
    d.rounded_rectangle(s(box), radius=s(r), fill=fill, outline=outline, width=s(width) if outline else 0)


def button(name, w, h, colour, dark):
    img, d = canvas(w, h)
    rrect(d, (0, 0, w, h), RADIUS, fill=dark)
    rrect(d, (0, 0, w, h - 1.5), RADIUS, fill=colour)
    done(name, img, w, h)


# --- icons: simple strokes on a soft round base ---------------------------

def icon_base(size, colour):
    img, d = canvas(size, size)
    d.ellipse(s((1, 1, size - 1, size - 1)), fill=colour)
    return img, d


def stroke(d, points, width, fill=WHITE):
    pts = [tuple(s(p)) for p in points]
    d.line(pts, fill=fill, width=s(width), joint="curve")
    r = s(width) / 2
    for x, y in (pts[0], pts[-1]):
        d.ellipse((x - r, y - r, x + r, y + r), fill=fill)


def arrow(d, x, y0, y1, width, head, fill=WHITE):
    stroke(d, [(x, y0), (x, y1)], width, fill)
    direction = 1 if y1 > y0 else -1
    stroke(d, [(x - head, y1 - direction * head), (x, y1), (x + head, y1 - direction * head)], width, fill)


def tray(d, c, size, width, fill=WHITE):
    k = size / 48
    stroke(d, [(c - 12 * k, 26 * k), (c - 12 * k, 33 * k), (c + 12 * k, 33 * k), (c + 12 * k, 26 * k)], width, fill)


def draw_icon(name, kind, size=48, colour=ACCENT):
    img, d = icon_base(size, colour)
    k = size / 48
    c = size / 2
    w = 3.2 * k
    if kind == "backup":  # arrow down into a tray
        arrow(d, c, 12 * k, 27 * k, w, 6 * k)
        tray(d, c, size, w)
    elif kind == "restore":  # arrow up out of a tray
        arrow(d, c, 27 * k, 12 * k, w, 6 * k)
        tray(d, c, size, w)
    elif kind == "delete":  # a bin
        stroke(d, [(14 * k, 15 * k), (34 * k, 15 * k)], w)
        stroke(d, [(20 * k, 12 * k), (28 * k, 12 * k)], w)
        stroke(d, [(17 * k, 19 * k), (18.5 * k, 35 * k), (29.5 * k, 35 * k), (31 * k, 19 * k)], w)
    elif kind == "restore_point":  # a clock with a turning arrow
        d.arc(s((12 * k, 12 * k, 36 * k, 36 * k)), 40, 330, fill=WHITE, width=s(w))
        stroke(d, [(24 * k, 18 * k), (24 * k, 24 * k), (29 * k, 27 * k)], w)
        stroke(d, [(33 * k, 11 * k), (34 * k, 17 * k), (28 * k, 17.5 * k)], w)
    elif kind == "success" or kind == "install_success":  # a tick
        stroke(d, [(14 * k, 25 * k), (21 * k, 32 * k), (34 * k, 17 * k)], w * 1.2)
    elif kind == "install_fail":  # an exclamation mark
        stroke(d, [(c, 13 * k), (c, 27 * k)], w * 1.3)
        d.ellipse(s((c - 2.2 * k, 32 * k, c + 2.2 * k, 36.4 * k)), fill=WHITE)
    elif kind == "settings":  # a cog
        for i in range(8):
            a = i * math.pi / 4
            stroke(d, [(c + 9 * k * math.cos(a), c + 9 * k * math.sin(a)),
                       (c + 13 * k * math.cos(a), c + 13 * k * math.sin(a))], w * 1.2)
        d.ellipse(s((c - 10 * k, c - 10 * k, c + 10 * k, c + 10 * k)), outline=WHITE, width=s(w))
        d.ellipse(s((c - 3.5 * k, c - 3.5 * k, c + 3.5 * k, c + 3.5 * k)), fill=WHITE)
    elif kind == "about":  # the letter i as two shapes
        d.ellipse(s((c - 2.4 * k, 12 * k, c + 2.4 * k, 16.8 * k)), fill=WHITE)
        stroke(d, [(c, 21 * k), (c, 35 * k)], w * 1.2)
    elif kind == "backup_driver":  # a chip with an arrow down
        rrect(d, (15 * k, 13 * k, 33 * k, 31 * k), 2 * k, outline=WHITE, width=w * 0.8)
        for x in (19, 24, 29):
            stroke(d, [(x * k, 9 * k), (x * k, 12 * k)], w * 0.6)
        arrow(d, c, 17 * k, 37 * k, w, 5 * k)
    done(name, img, size, size)


# --- device class icons: the rows' and device lines' pictures -------------
# Drawn on a 48 grid and scaled to 32 and 16; at 16 the strokes keep a
# width that still shows and the smallest details are left out.

CLASS_KINDS = ("unknown", "display", "audio", "net", "wifi", "usb", "storage", "system", "keyboard",
               "mouse", "printer", "camera", "bluetooth", "monitor", "cdrom", "battery")


def class_icon(kind, size):
    img, d = icon_base(size, GREY if kind == "unknown" else ACCENT)
    k = size / 48
    small = size < 24
    w = max(3.0 * k, 1.3)
    c = 24 * k

    def p(x, y):
        return (x * k, y * k)

    def box(x0, y0, x1, y1, r=2, width=w, fill=None):
        rrect(d, (x0 * k, y0 * k, x1 * k, y1 * k), r * k, fill=fill, outline=None if fill else WHITE, width=width)

    def dot(x, y, r):
        d.ellipse(s((x * k - r * k, y * k - r * k, x * k + r * k, y * k + r * k)), fill=WHITE)

    if kind == "display":  # a graphics card: board, fan, connector
        box(10, 15, 38, 31)
        d.ellipse(s((15 * k, 18 * k, 25 * k, 28 * k)), outline=WHITE, width=s(w * 0.8))
        if not small:
            box(28, 19, 34, 22, 1, fill=WHITE)
            box(28, 24, 34, 27, 1, fill=WHITE)
        stroke(d, [p(15, 35), p(33, 35)], w)
    elif kind == "monitor":  # a screen on a stand
        box(11, 13, 37, 30)
        stroke(d, [p(24, 30), p(24, 34)], w)
        stroke(d, [p(18, 35), p(30, 35)], w)
    elif kind == "audio":  # a loudspeaker with sound waves
        d.polygon([tuple(s(v)) for v in (p(11, 20), p(17, 20), p(24, 13), p(24, 35), p(17, 28), p(11, 28))],
                  fill=WHITE)
        d.arc(s((20 * k, 17 * k, 32 * k, 31 * k)), -50, 50, fill=WHITE, width=s(w * 0.8))
        if not small:
            d.arc(s((20 * k, 12 * k, 38 * k, 36 * k)), -50, 50, fill=WHITE, width=s(w * 0.8))
    elif kind == "net":  # three linked nodes
        stroke(d, [p(24, 15), p(24, 24), p(14, 24), p(14, 32)], w * 0.8)
        stroke(d, [p(24, 24), p(34, 24), p(34, 32)], w * 0.8)
        box(19, 10, 29, 17, 1.5, fill=WHITE)
        box(9, 30, 19, 37, 1.5, fill=WHITE)
        box(29, 30, 39, 37, 1.5, fill=WHITE)
    elif kind == "wifi":  # arcs over a dot
        for r in ((16, 9) if small else (17, 11, 5.5)):
            d.arc(s((c - r * k, 34 * k - r * k, c + r * k, 34 * k + r * k)), 225, 315, fill=WHITE,
                  width=s(w * 0.9))
        dot(24, 33, 2.8)
    elif kind == "usb":  # the trident
        stroke(d, [p(24, 14), p(24, 35)], w * 0.8)
        d.polygon([tuple(s(v)) for v in (p(24, 8), p(28.5, 15), p(19.5, 15))], fill=WHITE)
        stroke(d, [p(24, 30), p(16, 24), p(16, 20)], w * 0.8)
        stroke(d, [p(24, 27), p(32, 22), p(32, 18)], w * 0.8)
        dot(16, 19, 2.8)
        box(29.5, 15, 34.5, 20, 0.5, fill=WHITE)
        dot(24, 36, 3.2)
    elif kind == "storage":  # a drive with its light
        box(10, 16, 38, 32, 3)
        stroke(d, [p(10, 26), p(38, 26)], w * 0.7)
        dot(32, 29, 1.6)
    elif kind == "system":  # a chip with pins
        box(15, 15, 33, 33, 2)
        box(20, 20, 28, 28, 1, fill=WHITE)
        pins = (24,) if small else (19, 24, 29)
        for v in pins:
            stroke(d, [p(v, 10), p(v, 13)], w * 0.7)
            stroke(d, [p(v, 35), p(v, 38)], w * 0.7)
            stroke(d, [p(10, v), p(13, v)], w * 0.7)
            stroke(d, [p(35, v), p(38, v)], w * 0.7)
    elif kind == "keyboard":  # keys and the space bar
        box(8, 15, 40, 33, 3)
        if small:
            stroke(d, [p(15, 22), p(33, 22)], w * 0.8)
        else:
            for row, xs in ((20, range(13, 37, 5)), (25, range(15, 35, 5))):
                for x in xs:
                    dot(x, row, 1.4)
        stroke(d, [p(17, 29), p(31, 29)], w * 0.8)
    elif kind == "mouse":  # a mouse with its buttons parted
        d.rounded_rectangle(s((16 * k, 10 * k, 32 * k, 38 * k)), radius=s(8 * k), outline=WHITE, width=s(w))
        stroke(d, [p(24, 11), p(24, 20)], w * 0.8)
        stroke(d, [p(17, 20), p(31, 20)], w * 0.8)
    elif kind == "printer":  # paper in, body, paper out
        box(16, 10, 32, 19, 1)
        box(9, 18, 39, 31, 3, fill=WHITE)
        box(16, 26, 32, 38, 1, fill=ACCENT)
        box(16, 26, 32, 38, 1)
    elif kind == "camera":  # body, lens and the top
        box(9, 17, 39, 35, 3)
        box(17, 12, 27, 17, 1, fill=WHITE)
        d.ellipse(s((18 * k, 20 * k, 30 * k, 32 * k)), outline=WHITE, width=s(w * 0.9))
    elif kind == "bluetooth":  # the rune
        stroke(d, [p(17, 18), p(31, 30), p(24, 36), p(24, 12), p(31, 18), p(17, 30)], w * 0.9)
    elif kind == "cdrom":  # a disc
        d.ellipse(s((11 * k, 11 * k, 37 * k, 37 * k)), outline=WHITE, width=s(w))
        dot(24, 24, 3.5)
        if not small:
            d.arc(s((15 * k, 15 * k, 33 * k, 33 * k)), 200, 250, fill=WHITE, width=s(w * 0.6))
    elif kind == "battery":  # a cell with its charge
        box(9, 17, 36, 31, 2)
        box(36, 21, 40, 27, 1, fill=WHITE)
        box(13, 21, 27, 27, 1, fill=WHITE)
    else:  # unknown: a question mark
        d.arc(s((17 * k, 11 * k, 31 * k, 25 * k)), 180, 70, fill=WHITE, width=s(w))
        stroke(d, [p(27.5, 23), p(24, 26.5), p(24, 29)], w)
        dot(24, 35, 2.2)
    done("class_%s_%d" % (kind, size), img, size, size)


# --- the frame of the main window -----------------------------------------

W, H = 800, 603
TAB_X, TAB_Y, TAB_W, TAB_H = 276, 70, 504, 34   # the strip; four tabs of 126
PAGE = (20, 110, 780, 560)


def form1a():
    img, d = canvas(W, H, BODY + (255,))
    d.rectangle(s((0, 0, W, 104)), fill=BAND)
    d.rectangle(s((PAGE[0] - 1, PAGE[1] - 1, PAGE[2] + 1, PAGE[3] + 1)), fill=LINE)
    d.rectangle(s(PAGE), fill=WHITE)
    d.rectangle(s((0, H - 1, W, H)), fill=LINE)
    d.rectangle(s((0, 0, W - 0.5, H - 0.5)), outline=BAND, width=s(1))
    done("Form1a", img, W, H)


def tab_strip(name, count, width, height, selected, on, off, base, gap=4):
    img, d = canvas(width, height)
    tab = width / count
    for i in range(count):
        x0, x1 = i * tab + gap / 2, (i + 1) * tab - gap / 2
        colour = on if i == selected else off
        rrect(d, (x0, 0, x1, height + RADIUS), RADIUS, fill=colour)
        if i == selected and base:
            d.rectangle(s((x0, height - 3, x1, height)), fill=base)
    done(name, img, width, height)


def top_button(name, kind, size=(28, 24)):
    w, h = size
    img, d = canvas(w, h)
    rrect(d, (1, 1, w - 1, h - 1), RADIUS, fill=BAND_TAB if kind != "close" else (172, 58, 52))
    c, m = w / 2, h / 2
    if kind == "close":
        stroke(d, [(c - 4.5, m - 4.5), (c + 4.5, m + 4.5)], 1.8)
        stroke(d, [(c - 4.5, m + 4.5), (c + 4.5, m - 4.5)], 1.8)
    elif kind == "minimize":
        stroke(d, [(c - 5, m + 4), (c + 5, m + 4)], 1.8)
    elif kind == "help":
        d.arc(s((c - 4.5, m - 7.5, c + 4.5, m + 1)), 180, 60, fill=WHITE, width=s(1.8))
        stroke(d, [(c + 2.2, m - 0.5), (c, m + 1.5), (c, m + 3)], 1.8)
        d.ellipse(s((c - 1.3, m + 5, c + 1.3, m + 7.6)), fill=WHITE)
    elif kind == "about":
        d.ellipse(s((c - 1.4, m - 7.5, c + 1.4, m - 4.7)), fill=WHITE)
        stroke(d, [(c, m - 2), (c, m + 6.5)], 2)
    done(name, img, w, h)


def logo_mark(d, x, y, size):
    """The product's mark: a rounded square with a chip and an update arrow."""
    k = size / 48
    rrect(d, (x, y, x + size, y + size), 9 * k, fill=ACCENT)
    rrect(d, (x + 12 * k, y + 14 * k, x + 32 * k, y + 34 * k), 3 * k, outline=WHITE, width=3 * k)
    for p in (17, 22, 27):
        stroke(d, [(x + p * k, y + 9 * k), (x + p * k, y + 13 * k)], 2.2 * k)
        stroke(d, [(x + p * k, y + 35 * k), (x + p * k, y + 39 * k)], 2.2 * k)
    d.ellipse(s((x + 29 * k, y + 27 * k, x + 43 * k, y + 41 * k)), fill=ORANGE)
    arrow(d, x + 36 * k, y + 38 * k, y + 30.5 * k, 2 * k, 2.6 * k)


def program_name():
    w, h = 220, 44
    img, d = canvas(w, h)
    logo_mark(d, 0, 4, 36)
    font = ImageFont.truetype(FONT_BOLD, s(25))
    d.text((s(46), s(22)), "Vantrix", font=font, fill=WHITE, anchor="lm")
    done("program_name", img, w, h)


def logo_big():
    img, d = canvas(128, 128)
    logo_mark(d, 4, 4, 120)
    done("logo_big", img, 128, 128)


def page(name, header=True, art=None):
    w, h = PAGE[2] - PAGE[0], PAGE[3] - PAGE[1]
    img, d = canvas(w, h, WHITE + (255,))
    if header:
        d.rectangle(s((0, 0, w, 64)), fill=SOFT)
        d.rectangle(s((0, 64, w, 65)), fill=LINE)
    if art == "home":
        # a calm picture at the right: a screen with a chip and a tick
        x, y = 470, 120
        rrect(d, (x, y, x + 230, y + 150), 10, fill=SOFT, outline=LINE, width=2)
        rrect(d, (x + 14, y + 14, x + 216, y + 126), 6, fill=(226, 236, 248))
        d.rectangle(s((x + 95, y + 150, x + 135, y + 166)), fill=LINE)
        rrect(d, (x + 70, y + 166, x + 160, y + 174), 3, fill=LINE)
        logo_mark(d, x + 85, y + 40, 60)
    if art == "status":
        rrect(d, (430, 90, 740, 330), 8, fill=SOFT, outline=LINE, width=1.5)
        d.rectangle(s((430, 130, 740, 131)), fill=LINE)
    if art == "settings":
        rrect(d, (20, 110, 740, 430), 8, fill=None, outline=LINE, width=1.5)
    done(name, img, w, h)


def dialog(name, w, h):
    img, d = canvas(w, h, WHITE + (255,))
    d.rectangle(s((0, 0, w, 34)), fill=BAND)
    d.rectangle(s((0, h - 50, w, h)), fill=SOFT)
    d.rectangle(s((0, h - 50, w, h - 49)), fill=LINE)
    d.rectangle(s((0, 0, w - 0.5, h - 0.5)), outline=BAND, width=s(1))
    done(name, img, w, h)


def please_wait_frames(size=48, count=12):
    # Twelve dots on a ring; a bright head with a fading tail moves one dot
    # per frame, so the frames loop without a jump.
    for f in range(count):
        img, d = canvas(size, size)
        for i in range(count):
            age = (f - i) % count  # 0: the head
            shade = max(0.0, 1.0 - age / 7)
            colour = tuple(round(GREY[j] + (ACCENT[j] - GREY[j]) * shade) for j in range(3))
            alpha = round(90 + 165 * shade)
            a = 2 * math.pi * i / count - math.pi / 2
            r = size * 0.36
            x, y = size / 2 + r * math.cos(a), size / 2 + r * math.sin(a)
            dot = size * (0.05 + 0.035 * shade)
            d.ellipse(s((x - dot, y - dot, x + dot, y + dot)), fill=colour + (alpha,))
        done("PleaseWait%02d" % (f + 1), img, size, size)


def tick_box(name, ticked):
    img, d = canvas(18, 18)
    if ticked:
        rrect(d, (1, 1, 17, 17), 3, fill=ACCENT)
        stroke(d, [(5, 9.5), (8, 12.5), (13.5, 6)], 2)
    else:
        rrect(d, (1, 1, 17, 17), 3, fill=WHITE, outline=GREY, width=1.3)
    done(name, img, 18, 18)


def cancel_micro():
    img, d = canvas(22, 22)
    rrect(d, (1, 1, 21, 21), RADIUS, fill=GREY_BTN)
    stroke(d, [(7.5, 7.5), (14.5, 14.5)], 1.8)
    stroke(d, [(7.5, 14.5), (14.5, 7.5)], 1.8)
    done("ButtonCancelMicro", img, 22, 22)


def program_icon(path):
    big, d = canvas(256, 256)
    logo_mark(d, 8, 8, 240)
    big = big.resize((256, 256), Image.LANCZOS)
    big.save(path, sizes=[(16, 16), (24, 24), (32, 32), (48, 48), (256, 256)])


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "images"
    os.makedirs(out, exist_ok=True)
    form1a()
    for n in range(1, 6):
        tab_strip("tabs_main_%d" % n, 4, TAB_W, TAB_H, n - 1, BODY, BAND_TAB, None)
    for n in range(1, 4):
        tab_strip("tabs_settings_%d" % n, 3, 450, 30, n - 1, WHITE, (226, 231, 237), ACCENT)
    for n in range(1, 3):
        tab_strip("tabs_about_%d" % n, 2, 300, 30, n - 1, WHITE, (226, 231, 237), ACCENT)
    for name, kind in (("button_about", "about"), ("button_minimize", "minimize"),
                       ("button_close", "close"), ("button_help", "help")):
        top_button(name, kind)
    program_name()
    logo_big()
    for name, kind in (("icon_backup", "backup"), ("icon_restore", "restore"), ("icon_delete", "delete"),
                       ("icon_restore_point", "restore_point"), ("icon_success", "success"),
                       ("icon_settings", "settings"), ("icon_about", "about"),
                       ("icon_backup_driver", "backup_driver")):
        draw_icon(name, kind, 48, GREEN if kind == "success" else RED if kind == "delete" else ACCENT)
    draw_icon("icon_install_success", "install_success", 64, GREEN)
    draw_icon("icon_install_fail", "install_fail", 64, ORANGE)
    for kind in CLASS_KINDS:
        for size in (32, 16):
            class_icon(kind, size)
    page("Panel")
    page("Panel1", art="home")
    page("Panel1C", art="status")
    page("Panel2A")
    for n in "abc":
        page("Panel5" + n, art="settings")
    dialog("Form3", 420, 190)
    dialog("Form3d", 480, 250)
    dialog("Form1b", 560, 380)
    dialog("Form4", 480, 400)
    button("StartScan", 220, 52, ORANGE, ORANGE_DARK)
    button("FixNow", 190, 36, ORANGE, ORANGE_DARK)
    button("Button240x28", 240, 28, ACCENT, ACCENT_DARK)
    button("ButtonAction140x28", 140, 28, ACCENT, ACCENT_DARK)
    button("ButtonBackup", 180, 34, ACCENT, ACCENT_DARK)
    button("ButtonOkay152x29", 152, 29, ACCENT, ACCENT_DARK)
    button("ButtonCancel152x29", 152, 29, GREY_BTN, (104, 112, 122))
    button("ButtonOkay99x29", 99, 29, ACCENT, ACCENT_DARK)
    button("ButtonCancel99x29", 99, 29, GREY_BTN, (104, 112, 122))
    cancel_micro()
    tick_box("button_checked", True)
    tick_box("button_unchecked", False)
    please_wait_frames()

    lines = ["// Written by draw_images.py: every picture of the window."]
    for name, img in sorted(OUT.items()):
        img.save(os.path.join(out, name + ".png"), optimize=True)
        lines.append('%s RCDATA "%s.png"' % (name.upper(), name))
    program_icon(os.path.join(out, "Vantrix.ico"))
    with open(os.path.join(out, "images.rc"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
