#!/usr/bin/env python3
"""Checks a QMP screendump (binary PPM) of the POST screen.

  check-screen.py FILE.ppm text-view|logo|password-box|one-form-set|one-form-set-row-3|
                           one-form-set-row-1|quit-dialog|start-page|boot-order-page|
                           question-value-empty|question-value-shown|one-form-set-row-2|
                           form-values|form-values-row-2

Every kind: the screen is not of one colour.
  text-view     the small logo (coloured pixels) with text (grey or white
                pixels) in the rows below it: the sign-on line
  logo          the boot logo: coloured pixels in the upper part of the screen
  password-box  the password box: a blue area with white text on it
  one-form-set  Advanced Mode (1024 x 768) showing one form set: the accent
                line under the top bar, one menu item's title and nothing
                else in the menu bar, the form's rows in the form area, and
                no focus bar on the form's third row
  one-form-set-row-3  the same with the focus bar on the form's third row
  one-form-set-row-1  the same with the focus bar on the form's first row
                and none on its third: a linked form just opened, its row
                back to the form it came from in focus
  quit-dialog   setup's dialog band across the middle of the screen (Esc's
                question whether to quit)
  start-page    the start page (1024 x 768): its title and the line of tiles,
                one of them in the focus colour
  boot-order-page  the Boot Order page a start-page tile opens: its heading,
                the first boot option's row, and no tiles
  question-value-empty  a linked form's first question, on the row under the
                row back (1024 x 768): no text in its value box
  question-value-shown  the same with text in its value box
  one-form-set-row-2  one-form-set with the focus bar on the form's second
                row and none on its third
  form-values   one-form-set-row-1 with two value boxes on the form's
                seventh and eighth rows (Boot Maintenance Manager's main
                form: its boot-next value and its time-out)
  form-values-row-2  the same with the focus bar on the second row instead

Colours are told apart by kind, not by value, so the firmware's palette and
the JPEG decoder's rounding do not matter. Exit status 0 when the screen is
as expected, 1 when not, 2 on an unreadable file.
"""
import sys

# A pixel is coloured when its channels differ by more than this.
CHROMA = 48
# Fewest pixels each part needs: a few glyphs or a small picture, not noise.
MIN_LOGO = 2000
MIN_TEXT = 150
MIN_BOX = 5000


def read_ppm(path):
    with open(path, "rb") as handle:
        data = handle.read()
    fields = []
    at = 0
    while len(fields) < 4:
        while at < len(data) and data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b"#":
            while at < len(data) and data[at:at + 1] != b"\n":
                at += 1
            continue
        start = at
        while at < len(data) and not data[at:at + 1].isspace():
            at += 1
        if start == at:
            raise ValueError("truncated header")
        fields.append(data[start:at])
    at += 1
    if fields[0] != b"P6" or int(fields[3]) != 255:
        raise ValueError("not an 8-bit binary PPM")
    width, height = int(fields[1]), int(fields[2])
    pixels = data[at:at + width * height * 3]
    if len(pixels) != width * height * 3:
        raise ValueError("truncated pixels")
    return width, height, pixels


def coloured(r, g, b):
    return max(r, g, b) - min(r, g, b) > CHROMA


def achromatic_light(r, g, b):
    return max(r, g, b) - min(r, g, b) < 16 and min(r, g, b) > 0x60


def bluish(r, g, b):
    return b > 0x60 and b > r + CHROMA and b > g + CHROMA


def check(width, height, pixels, kind):
    """A list of what is wrong (empty: as expected)."""
    colours = set()
    logo_rows = []
    logo_count = 0
    box_count = 0
    light_rows = [0] * height
    white_on_blue = 0
    for y in range(height):
        row = pixels[y * width * 3:(y + 1) * width * 3]
        previous_blue = False
        for x in range(width):
            r, g, b = row[3 * x], row[3 * x + 1], row[3 * x + 2]
            if len(colours) < 64:
                colours.add((r, g, b))
            if coloured(r, g, b):
                if bluish(r, g, b):
                    box_count += 1
                    previous_blue = True
                    continue
                logo_count += 1
                logo_rows.append(y)
            elif achromatic_light(r, g, b):
                light_rows[y] += 1
                if previous_blue:
                    white_on_blue += 1
            previous_blue = False
    faults = []
    if len(colours) < 2:
        faults.append("the screen is of one colour %s" % (colours,))
        return faults
    if kind == "logo":
        upper = sum(1 for y in logo_rows if y < height * 6 // 10)
        if upper < MIN_LOGO:
            faults.append("no logo in the upper part (%d coloured pixels)" % upper)
    elif kind == "text-view":
        if logo_count < MIN_LOGO:
            faults.append("no text-view logo (%d coloured pixels)" % logo_count)
        else:
            below = sum(light_rows[max(logo_rows) + 1:])
            if below < MIN_TEXT:
                faults.append("no text below the logo (%d light pixels)" % below)
    elif kind == "password-box":
        if box_count < MIN_BOX:
            faults.append("no password box (%d blue pixels)" % box_count)
        elif white_on_blue < MIN_TEXT // 4:
            faults.append("no text in the password box (%d pixels)" % white_on_blue)
    elif kind in ("one-form-set", "one-form-set-row-3", "one-form-set-row-1",
                  "one-form-set-row-2", "form-values", "form-values-row-2"):
        focused = {"one-form-set": None, "one-form-set-row-3": 3, "one-form-set-row-1": 1,
                   "one-form-set-row-2": 2, "form-values": 1, "form-values-row-2": 2}[kind]
        faults += check_one_form_set(width, height, pixels, focused)
        if kind.startswith("form-values") and not faults:
            boxes = count(width, pixels, VALUE_BOXES, achromatic_light)
            if boxes < MIN_VALUE_BOXES:
                faults.append("no value boxes on rows 7 and 8 (%d light pixels)" % boxes)
    elif kind == "quit-dialog":
        band = count(width, pixels, DIALOG_BAND, tile_ground)
        if band < MIN_DIALOG_BAND:
            faults.append("no dialog band (%d dialog pixels)" % band)
    elif kind in ("start-page", "boot-order-page"):
        faults += check_start_pages(width, height, pixels, kind == "start-page")
    elif kind in ("question-value-empty", "question-value-shown"):
        faults += check_question_value(width, height, pixels, kind == "question-value-shown")
    else:
        faults.append("unknown kind %s" % kind)
    return faults


# Advanced Mode's layout at 1024 x 768: (x0, y0, x1, y1), and the fewest pixels.
ACCENT_LINE = (0, 75, 1024, 78)
FIRST_MENU_ITEM = (44, 80, 270, 108)
REST_OF_MENU_BAR = (280, 80, 790, 108)
FORM_ROWS = (16, 122, 440, 345)
FIRST_ROW_BAR = (32, 122, 790, 146)
SECOND_ROW_BAR = (32, 152, 790, 176)
THIRD_ROW_BAR = (32, 182, 790, 206)
# The value boxes of the form's seventh and eighth rows: their frames and values.
VALUE_BOXES = (448, 300, 784, 356)
MIN_VALUE_BOXES = 1000
MIN_ACCENT = 3000
MIN_ROWS = 1000
MIN_FOCUS_BAR = 15000


def count(width, pixels, area, test):
    x0, y0, x1, y1 = area
    total = 0
    for y in range(y0, y1):
        for x in range(x0, x1):
            at = 3 * (y * width + x)
            total += 1 if test(pixels[at], pixels[at + 1], pixels[at + 2]) else 0
    return total


def check_one_form_set(width, height, pixels, focused_row):
    if (width, height) != (1024, 768):
        return ["the screen is %dx%d, not 1024x768" % (width, height)]
    faults = []
    accent = count(width, pixels, ACCENT_LINE, coloured)
    if accent < MIN_ACCENT:
        faults.append("no accent line under the top bar (%d coloured pixels)" % accent)
    item = count(width, pixels, FIRST_MENU_ITEM, achromatic_light)
    if item < MIN_TEXT:
        faults.append("no menu item's title (%d light pixels)" % item)
    rest = count(width, pixels, REST_OF_MENU_BAR, achromatic_light)
    if rest != 0:
        faults.append("more than one menu item (%d light pixels after the first)" % rest)
    rows = count(width, pixels, FORM_ROWS, achromatic_light)
    if rows < MIN_ROWS:
        faults.append("no form rows (%d light pixels)" % rows)
    for row, area in ((1, FIRST_ROW_BAR), (2, SECOND_ROW_BAR), (3, THIRD_ROW_BAR)):
        bar = count(width, pixels, area, coloured)
        if focused_row == row and bar < MIN_FOCUS_BAR:
            faults.append("no focus bar on row %d (%d coloured pixels)" % (row, bar))
        # The first row is looked at only where it is the one focused.
        if focused_row != row and (row == 3 or focused_row == 1) and bar >= MIN_FOCUS_BAR // 10:
            faults.append("a focus bar on row %d (%d coloured pixels)" % (row, bar))
    return faults


# Inside the value box of a linked form's first question, at 1024 x 768.
QUESTION_VALUE = (452, 154, 780, 173)


def check_question_value(width, height, pixels, shown):
    if (width, height) != (1024, 768):
        return ["the screen is %dx%d, not 1024x768" % (width, height)]
    text = count(width, pixels, QUESTION_VALUE, achromatic_light)
    if shown and text < MIN_TEXT:
        return ["no text in the question's value box (%d light pixels)" % text]
    if not shown and text != 0:
        return ["text in the question's value box (%d light pixels)" % text]
    return []


# The start page and the pages its tiles open, at 1024 x 768.
PAGE_TITLE = (90, 55, 160, 85)
TILE_LINE = (90, 105, 934, 227)
FIRST_OPTION_ROW = (90, 110, 934, 150)
MIN_TILE_GROUND = 40000
MIN_FOCUSED_TILE = 15000
MIN_ROW_GROUND = 20000
# The dialog's band, without its texts and buttons.
DIALOG_BAND = (0, 280, 1024, 380)
MIN_DIALOG_BAND = 80000


def tile_ground(r, g, b):
    """The tiles' and the boot pages' rows' grey (0x2B2C2D), within a step."""
    return abs(r - 0x2B) <= 3 and abs(g - 0x2C) <= 3 and abs(b - 0x2D) <= 3


def check_start_pages(width, height, pixels, start_page):
    if (width, height) != (1024, 768):
        return ["the screen is %dx%d, not 1024x768" % (width, height)]
    faults = []
    title = count(width, pixels, PAGE_TITLE, achromatic_light)
    if title < MIN_TEXT // 2:
        faults.append("no page title (%d light pixels)" % title)
    focused = count(width, pixels, TILE_LINE, coloured)
    if start_page:
        ground = count(width, pixels, TILE_LINE, tile_ground)
        if ground < MIN_TILE_GROUND:
            faults.append("no line of tiles (%d tile pixels)" % ground)
        if focused < MIN_FOCUSED_TILE:
            faults.append("no tile in the focus colour (%d coloured pixels)" % focused)
        return faults
    row = count(width, pixels, FIRST_OPTION_ROW, tile_ground)
    if row < MIN_ROW_GROUND:
        faults.append("no boot option's row (%d row pixels)" % row)
    if focused >= MIN_FOCUSED_TILE // 10:
        faults.append("a tile in the focus colour: still the start page (%d coloured pixels)" %
                      focused)
    return faults


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    try:
        width, height, pixels = read_ppm(argv[1])
    except (OSError, ValueError) as error:
        print("check-screen: %s: %s" % (argv[1], error), file=sys.stderr)
        return 2
    faults = check(width, height, pixels, argv[2])
    for fault in faults:
        print("check-screen: %s: %s" % (argv[1], fault), file=sys.stderr)
    if not faults:
        print("check-screen: %s: %dx%d, %s as expected" % (argv[1], width, height, argv[2]))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
