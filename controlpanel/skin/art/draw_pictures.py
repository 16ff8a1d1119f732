#!/usr/bin/env python3
"""Draws the control panel's skin pictures as SVG files, one per picture.

Each picture is a table row: file name, width, height, frame count and a drawing function that
gets the frame index, the frame's width and height and returns the SVG elements of that frame.
Frames are stacked top to bottom in one file (the widgets pick a frame by its index), so every
SVG has exactly the pixel size of the PNG that the build renders from it with rsvg-convert.

The look is light and calm: the panel background #F2F2F2, white groups with soft blue-grey
edges, a muted steel-blue accent, text in the panel's own semibold face (Open Sans).

    draw_pictures.py OUTPUT_DIR     writes OUTPUT_DIR/<name>.svg for every picture
    draw_pictures.py --check DIR    fails unless DIR holds exactly these SVGs, unchanged
    draw_pictures.py --list         prints "name width height frames" per picture
"""

import math
import os
import sys

# Colours of the look (the panel's text colours are the style sheet's constants).
BACKGROUND = "#F2F2F2"
PANEL = "#FFFFFF"
EDGE = "#D3DAE0"
EDGE_STRONG = "#B6C3CB"
ACCENT = "#638499"
ACCENT_DARK = "#46647A"
INK = "#16344A"
INK_SOFT = "#0A141A"
DISABLED_FILL = "#F5F6F7"
DISABLED_EDGE = "#DDE2E6"
OK_GREEN = "#5E9A6B"
ERROR_RED = "#C0584F"
INFO_BLUE = "#5B8DB8"
FONT = "font-family=\"Open Sans\""

# The seven button states, in frame order, as the style sheet picks them.
BUTTON_STATES = ["normal", "selected", "down", "selected-down", "over", "selected-over", "disabled"]

# Fill (top, bottom), edge and mark colour of each button state.
BUTTON_LOOK = {
    "normal": ("#FFFFFF", "#E9EDF0", EDGE_STRONG, INK),
    "selected": ("#6F90A4", "#587A8F", ACCENT_DARK, "#FFFFFF"),
    "down": ("#CFD9E0", "#E4EAEE", "#7F97A7", INK),
    "selected-down": ("#4F6E83", "#5E7F94", "#3C566A", "#FFFFFF"),
    "over": ("#FFFFFF", "#DDE6EC", "#7F97A7", ACCENT_DARK),
    "selected-over": ("#7C9DB1", "#6588A0", ACCENT_DARK, "#FFFFFF"),
    "disabled": (DISABLED_FILL, DISABLED_FILL, DISABLED_EDGE, EDGE_STRONG),
}


class Drawing:
    """Collects the gradient definitions and elements of one picture."""

    def __init__(self, name):
        self.name = name
        self.defs = []
        self.body = []
        self.gradients = {}

    def vertical_gradient(self, top, bottom):
        key = (top, bottom)
        if key not in self.gradients:
            gid = f"g{len(self.gradients)}"
            self.gradients[key] = gid
            self.defs.append(
                f'<linearGradient id="{gid}" x1="0" y1="0" x2="0" y2="1">'
                f'<stop offset="0" stop-color="{top}"/><stop offset="1" stop-color="{bottom}"/></linearGradient>')
        return f"url(#{self.gradients[key]})"

    def add(self, element):
        self.body.append(element)

    def svg(self, width, height):
        defs = f"<defs>{''.join(self.defs)}</defs>\n" if self.defs else ""
        return (f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
                f'viewBox="0 0 {width} {height}">\n<title>{self.name}</title>\n{defs}'
                + "\n".join(self.body) + "\n</svg>\n")


def rect(x, y, w, h, fill="none", stroke="none", radius=0, extra=""):
    """A rectangle; a stroked one sits on half pixels so its 1-pixel edge stays sharp."""
    if stroke != "none":
        x, y, w, h = x + 0.5, y + 0.5, w - 1, h - 1
    r = f' rx="{radius}"' if radius else ""
    return f'<rect x="{x}" y="{y}" width="{w}" height="{h}"{r} fill="{fill}" stroke="{stroke}"{extra}/>'


def line(x1, y1, x2, y2, colour, width=1):
    return f'<line x1="{x1}" y1="{y1}" x2="{x2}" y2="{y2}" stroke="{colour}" stroke-width="{width}"/>'


def text(x, y, content, size, colour, weight=600, anchor="start", extra=""):
    return (f'<text x="{x}" y="{y}" {FONT} font-weight="{weight}" font-size="{size}" fill="{colour}" '
            f'text-anchor="{anchor}"{extra}>{content}</text>')


def button_face(d, y, w, h, state, radius=3):
    top, bottom, edge, _ = BUTTON_LOOK[state]
    d.add(rect(0, y, w, h, d.vertical_gradient(top, bottom), edge, radius))


# --- the panel's frames and backgrounds ------------------------------------------------------

def bg_content(d, frame, y, w, h):
    d.add(rect(0, y, w, h, BACKGROUND))
    d.add(rect(0, y, w, h, PANEL, EDGE, 5))


def bg_dummy(d, frame, y, w, h):
    d.add(rect(0, y, w, h, "#EBEDEF", "#D7DCE0", 3))
    for k in range(-h, w, 5):  # faint hatching: a group that is not in use
        d.add(f'<line x1="{k + 4}" y1="{y + 4}" x2="{k + h - 4}" y2="{y + h - 4}" stroke="#E1E5E8"/>')


def bg_tooltip(d, frame, y, w, h):
    d.add(rect(0, y, w, h, "#FCFCF7", EDGE_STRONG, 3))
    d.add(line(3, y + 1.5, w - 3, y + 1.5, "#FFFFFF"))


def bg_header(d, frame, y, w, h):
    d.add(rect(0, y, w, h, d.vertical_gradient("#FFFFFF", "#E8EDF0")))
    d.add(line(0, y + h - 1.5, w, y + h - 1.5, EDGE_STRONG))
    d.add(line(0, y + h - 0.5, w, y + h - 0.5, ACCENT))


def bg_headline(d, frame, y, w, h):
    d.add(rect(0, y, w, h, d.vertical_gradient("#EEF2F4", "#E1E8EC"), radius=3))
    d.add(line(3, y + h - 0.5, w - 3, y + h - 0.5, EDGE))


def bg_inner(d, frame, y, w, h):
    d.add(rect(0, y, w, h, BACKGROUND))
    d.add(line(0.5, y, 0.5, y + h, EDGE))  # the seam to the tab-button column
    for i, shade in enumerate(["#E6E9EC", "#EBEEF0", "#EFF1F2"]):  # a soft inner shadow at the top
        d.add(line(1, y + i + 0.5, w, y + i + 0.5, shade))


def bg_menu(d, frame, y, w, h):
    d.add(rect(0, y, w, h, PANEL, EDGE_STRONG, 3))


def bg_navi(d, frame, y, w, h):
    d.add(rect(0, y, w, h, d.vertical_gradient("#E9EEF1", "#E2E8EC")))
    d.add(line(0.5, y, 0.5, y + h, "#FFFFFF"))
    d.add(line(w - 0.5, y, w - 0.5, y + h, EDGE))


def bg_status(d, frame, y, w, h):
    fill, edge, mark = [("#F8E6E4", "#E3B8B2", ERROR_RED), ("#E7F1E8", "#BCD6C0", OK_GREEN),
                        ("#E4ECF3", "#B8CCDC", INFO_BLUE)][frame]
    d.add(rect(0, y, w, h, BACKGROUND))
    d.add(rect(0, y, w, h, fill, edge, 4))
    d.add(rect(1, y + 4, 3, h - 8, mark))


def bg_latency_checker(d, frame, y, w, h):
    """The latency graph: a scale at the left, the budget of one USB buffer length as a zone."""
    disabled = frame == 4
    d.add(rect(0, y, w, h, PANEL if not disabled else DISABLED_FILL, EDGE if not disabled else DISABLED_EDGE, 3))
    scale = "#9AAAB5" if not disabled else DISABLED_EDGE
    d.add(line(44.5, y + 5, 44.5, y + h - 5, scale))
    for k in range(5):  # ticks of the scale
        ty = y + 5.5 + k * (h - 11) / 4
        d.add(line(40, ty, 44.5, ty, scale))
    if disabled:
        return
    # The zone below the line is within the buffer's budget; a longer buffer leaves more room.
    budget = [0.30, 0.50, 0.70, 0.88][frame]
    top = y + 5 + (h - 10) * (1 - budget)
    d.add(rect(46, top, w - 51, y + h - 5 - top, "#DDEEDF"))
    d.add(rect(46, y + 5, w - 51, top - y - 5, "#F6E4E2"))
    d.add(line(46, top, w - 5, top, OK_GREEN))
    for k in range(frame + 1):  # one dot per millisecond of buffer at the left
        d.add(f'<circle cx="{8 + k * 7}" cy="{y + h / 2}" r="2.5" fill="{ACCENT}"/>')


# --- buttons and switches --------------------------------------------------------------------

def btn(d, frame, y, w, h):
    button_face(d, y, w, h, BUTTON_STATES[frame])


def btn_statuspanel(d, frame, y, w, h):
    state = BUTTON_STATES[frame]
    button_face(d, y, w, h, state, radius=4)
    if state.startswith("selected"):  # a selected SAVE or CANCEL carries a light top edge
        d.add(line(4, y + 1.5, w - 4, y + 1.5, "#A9C0CE"))


def dropdown(d, frame, y, w, h):
    state = BUTTON_STATES[frame]
    button_face(d, y, w, h, state)
    mark = BUTTON_LOOK[state][3]
    d.add(line(w - 14.5, y + 4, w - 14.5, y + h - 4, BUTTON_LOOK[state][2]))
    cx, cy = w - 7, y + h / 2
    d.add(f'<path d="M{cx - 3},{cy - 1.5} L{cx},{cy + 1.5} L{cx + 3},{cy - 1.5}" fill="none" '
          f'stroke="{mark}" stroke-width="1.5" stroke-linecap="round" stroke-linejoin="round"/>')


def btn_lock(d, frame, y, w, h):
    """A padlock: closed normally, open while selected (the startup settings are unlocked)."""
    state = BUTTON_STATES[frame]
    button_face(d, y, w, h, state)
    mark = BUTTON_LOOK[state][3]
    cx = w / 2
    # Closed: both legs of the shackle reach the body; open: lifted, its right leg free.
    top, right_end = (5, 7) if state.startswith("selected") else (7, 10)
    d.add(f'<path d="M{cx - 3.5},{y + 10} V{y + top} a3.5,3.5 0 0 1 7,0 V{y + right_end}" '
          f'fill="none" stroke="{mark}" stroke-width="1.5"/>')
    d.add(rect(cx - 5, y + 10, 10, 7, mark, radius=1.5))
    d.add(rect(cx - 0.75, y + 12, 1.5, 3, BUTTON_LOOK[state][1]))


def btn_navi(d, frame, y, w, h):
    """Tab buttons: normal, selected, selected first button, hovered, disabled."""
    look = ["normal", "selected", "top", "over", "disabled"][frame]
    if look == "normal":
        d.add(rect(0, y, w, h, "none"))
    elif look in ("selected", "top"):
        d.add(rect(0, y, w, h, BACKGROUND))
        d.add(rect(0, y + 1, 4, h - 2, ACCENT))
        if look == "selected":
            d.add(line(0, y + 0.5, w, y + 0.5, EDGE))
    elif look == "over":
        d.add(rect(0, y, w, h, "#DCE4E9"))
        d.add(rect(0, y + 1, 2, h - 2, "#9DB3C1"))
    else:
        d.add(rect(0, y, w, h, "#E6EAED"))
    d.add(line(8, y + h - 0.5, w - 8, y + h - 0.5, EDGE if look != "disabled" else DISABLED_EDGE))


def tab_inner(d, frame, y, w, h):
    """The Current and Startup page buttons: a tab with rounded top corners."""
    state = (BUTTON_STATES + ["selected-disabled"])[frame]
    if state == "selected-disabled":
        top, bottom, edge = "#E4E9EC", "#E4E9EC", DISABLED_EDGE
    else:
        top, bottom, edge, _ = BUTTON_LOOK[state]
    path = f"M0.5,{y + h} V{y + 4.5} a4,4 0 0 1 4,-4 H{w - 4.5} a4,4 0 0 1 4,4 V{y + h}"
    d.add(f'<path d="{path} Z" fill="{d.vertical_gradient(top, bottom)}" stroke="{edge}"/>')
    if state.startswith("selected"):
        d.add(rect(4, y + 1, w - 8, 2, ACCENT if state != "selected-disabled" else EDGE_STRONG))


def switch_pair(d, frame, y, w, h, draw_mark):
    """Switch frames come in pairs (off, on) for normal, down, hovered and disabled."""
    state = ["normal", "down", "over", "disabled"][frame // 2]
    on = frame % 2 == 1
    edge = {"normal": "#8FA3B0", "down": ACCENT_DARK, "over": ACCENT, "disabled": DISABLED_EDGE}[state]
    fill = {"normal": PANEL, "down": "#E1E8ED", "over": "#F3F7F9", "disabled": DISABLED_FILL}[state]
    mark = {"normal": ACCENT, "down": ACCENT_DARK, "over": "#769AB0", "disabled": EDGE_STRONG}[state]
    draw_mark(d, y, w, h, fill, edge, mark, on)


def check_mark(d, y, w, h, fill, edge, mark, on):
    d.add(rect(1, y + 1, w - 2, h - 2, mark if on else fill, edge if not on else mark, 3))
    if on:
        d.add(f'<path d="M4.5,{y + 8.5} L7,{y + 11} L11.5,{y + 5.5}" fill="none" stroke="#FFFFFF" '
              f'stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round"/>')


def radio_mark(d, y, w, h, fill, edge, mark, on):
    d.add(f'<circle cx="{w / 2}" cy="{y + h / 2}" r="{w / 2 - 1.5}" fill="{fill}" stroke="{edge}"/>')
    if on:
        d.add(f'<circle cx="{w / 2}" cy="{y + h / 2}" r="3.5" fill="{mark}"/>')


def btn_check(d, frame, y, w, h):
    switch_pair(d, frame, y, w, h, check_mark)


def btn_radio(d, frame, y, w, h):
    switch_pair(d, frame, y, w, h, radio_mark)


def text_display(d, frame, y, w, h):
    fill, edge = [("#EEF1F3", "#C9D2D8"), (DISABLED_FILL, DISABLED_EDGE)][frame]
    d.add(rect(0, y, w, h, fill, edge, 2))
    if frame == 0:
        d.add(line(2, y + 1.5, w - 2, y + 1.5, "#E2E7EA"))


def icon_status(d, frame, y, w, h):
    cx, cy = w / 2, y + h / 2
    if frame == 0:  # error: a round mark with an exclamation
        d.add(f'<circle cx="{cx}" cy="{cy}" r="9.5" fill="{ERROR_RED}"/>')
        d.add(rect(cx - 1.25, cy - 6, 2.5, 7.5, "#FFFFFF", radius=1))
        d.add(f'<circle cx="{cx}" cy="{cy + 4.5}" r="1.5" fill="#FFFFFF"/>')
    else:  # ok: a round mark with a tick
        d.add(f'<circle cx="{cx}" cy="{cy}" r="9.5" fill="{OK_GREEN}"/>')
        d.add(f'<path d="M{cx - 4.5},{cy + 0.5} L{cx - 1.2},{cy + 3.8} L{cx + 4.8},{cy - 3.2}" fill="none" '
              f'stroke="#FFFFFF" stroke-width="2.2" stroke-linecap="round" stroke-linejoin="round"/>')


# --- titles, letters and the about pictures (in the panel's font) ----------------------------

def headline(d, frame, y, w, h):
    d.add(text(0, y + 10.5, "KORVANE VELMO  ·  CONTROL PANEL", 10.5, INK, extra=' letter-spacing="0.6"'))


def letter(character):
    def draw(d, frame, y, w, h):
        d.add(text(w / 2, y + 10, character, 14, INK, anchor="middle"))
    return draw


def waves(d, x0, y0, width, height, count):
    """Calm sine lines: our own decoration for the about pictures."""
    for k in range(count):
        amplitude = height * (0.18 + 0.06 * k)
        phase = k * 0.7
        points = []
        for step in range(0, width + 1, 6):
            t = step / width
            yy = y0 + height / 2 + amplitude * math.sin(2 * math.pi * (1.3 * t) + phase)
            points.append(f"{x0 + step:.1f},{yy:.1f}")
        opacity = 0.55 - 0.1 * k
        d.add(f'<polyline points="{" ".join(points)}" fill="none" stroke="{ACCENT}" stroke-width="1.5" '
              f'stroke-opacity="{opacity:.2f}"/>')


def about(big):
    def draw(d, frame, y, w, h):
        d.add(rect(0, y, w, h, PANEL, EDGE_STRONG, 6))
        band = 120 if big else 56
        d.add(rect(1, y + 1, w - 2, band, d.vertical_gradient("#EEF3F6", "#FFFFFF"), radius=5))
        waves(d, 14, y + 8, w - 28, band - 16, 4 if big else 3)
        title_y = band + (52 if big else 28)
        d.add(text(30, y + title_y, "Korvane Velmo", 28 if big else 22, INK))
        d.add(text(30, y + title_y + (24 if big else 18), "USB audio interface  ·  Control Panel", 13,
                   "#46647A", weight=400))
        d.add(line(30, y + h - (44 if big else 32) + 0.5, w - 30, y + h - (44 if big else 32) + 0.5, EDGE))
    return draw


def logo_hv(d, frame, y, w, h):
    """The about button: a small level-meter mark of our own."""
    d.add(rect(0, y, w, h, d.vertical_gradient("#FFFFFF", "#E6ECF0"), EDGE_STRONG, 4))
    for k, height in enumerate([6, 11, 8, 13]):
        d.add(rect(7 + k * 4.5, y + h - 4 - height, 3, height, ACCENT if k != 3 else ACCENT_DARK, radius=1))


# --- the design tool's pictures ---------------------------------------------------------------

def bar_strip(top, bottom):
    def draw(d, frame, y, w, h):
        d.add(rect(0, y, w, h, d.vertical_gradient(top, bottom)))
        d.add(line(0, y + h - 0.5, w, y + h - 0.5, EDGE_STRONG))
    return draw


def design_button(d, frame, y, w, h):
    button_face(d, y, w, h, ["normal", "over", "down"][frame])


def logo_small(d, frame, y, w, h):
    for k, height in enumerate([5, 9, 7, 12]):
        d.add(rect(2 + k * 5, y + h - 2 - height, 3, height, ACCENT, radius=1))


def scrollbar_track(vertical):
    def draw(d, frame, y, w, h):
        d.add(rect(0, y, w, h, "#E9EDF0"))
        if vertical:
            d.add(rect(w / 2 - 1, y + 2, 2, h - 4, "#D5DDE2", radius=1))
        else:
            d.add(rect(2, y + h / 2 - 1, w - 4, 2, "#D5DDE2", radius=1))
    return draw


def scrollbar_arrow(direction):
    """direction: up, down, left, right."""
    def draw(d, frame, y, w, h):
        d.add(rect(0, y, w, h, "#E9EDF0"))
        cx, cy = w / 2, y + h / 2
        tip = {"up": (0, -2), "down": (0, 2), "left": (-2, 0), "right": (2, 0)}[direction]
        a = (cx - 3 * (tip[1] != 0) - tip[0], cy - 3 * (tip[0] != 0) - tip[1])
        b = (cx + 3 * (tip[1] != 0) - tip[0], cy + 3 * (tip[0] != 0) - tip[1])
        d.add(f'<path d="M{a[0]},{a[1]} L{cx + tip[0]},{cy + tip[1]} L{b[0]},{b[1]}" fill="none" '
              f'stroke="{ACCENT_DARK}" stroke-width="1.5" stroke-linecap="round"/>')
    return draw


def scrollbar_grip(d, frame, y, w, h):
    d.add(rect(0, y, w, h, "#AFC0CB", "#8FA3B0", 4))


def selection(d, frame, y, w, h):
    d.add(rect(0, y, w, h, "#E4EDF3", ACCENT, 2, extra=' stroke-dasharray="2 2"'))


def top_dotted(d, frame, y, w, h):
    d.add(rect(0, y, w, h, BACKGROUND))
    for gx in range(1, w, 3):
        for gy in range(1, h, 3):
            d.add(rect(gx, y + gy, 1, 1, "#D5DCE1"))


def tree_bg(d, frame, y, w, h):
    d.add(rect(0, y, w, h, PANEL))
    d.add(line(0, y + h / 2 - 0.5, w, y + h / 2 - 0.5, "#EDF1F3"))
    d.add(line(8.5, y, 8.5, y + h, "#E1E7EB"))


# name, width, height, frames, drawing
PICTURES = [
    ("about_big", 487, 322, 1, about(True)),
    ("about_small", 486, 178, 1, about(False)),
    ("bgdummy", 20, 20, 1, bg_dummy),
    ("bgtooltip", 20, 20, 1, bg_tooltip),
    ("bg_content", 100, 100, 1, bg_content),
    ("bg_header", 789, 38, 1, bg_header),
    ("bg_headline", 100, 18, 1, bg_headline),
    ("bg_inner", 100, 100, 1, bg_inner),
    ("bg_latency_checker", 116, 225, 5, bg_latency_checker),
    ("bg_menu", 14, 14, 1, bg_menu),
    ("bg_navi", 30, 130, 1, bg_navi),
    ("bg_status", 100, 177, 3, bg_status),
    ("bottom_bar", 67, 19, 1, bar_strip("#F4F6F7", "#E2E7EA")),
    ("btn", 100, 126, 7, btn),
    ("btn_check_2", 16, 128, 8, btn_check),
    ("btn_lock", 22, 147, 7, btn_lock),
    ("btn_navi", 108, 155, 5, btn_navi),
    ("btn_radio_2", 16, 128, 8, btn_radio),
    ("btn_statuspanel", 66, 147, 7, btn_statuspanel),
    ("button", 80, 60, 3, design_button),
    ("dropdown", 100, 126, 7, dropdown),
    ("headline", 229, 12, 1, headline),
    ("headline_a", 11, 10, 1, letter("A")),
    ("headline_b", 9, 10, 1, letter("B")),
    ("headline_c", 10, 10, 1, letter("C")),
    ("headline_d", 9, 10, 1, letter("D")),
    ("icon_status", 23, 46, 2, icon_status),
    ("logo", 22, 17, 1, logo_small),
    ("logo_hv", 29, 21, 1, logo_hv),
    ("scrollbar_bg", 16, 55, 1, scrollbar_track(True)),
    ("scrollbar_bg_ho", 55, 16, 1, scrollbar_track(False)),
    ("scrollbar_dec", 16, 11, 1, scrollbar_arrow("up")),
    ("scrollbar_dec_ho", 11, 16, 1, scrollbar_arrow("left")),
    ("scrollbar_inc", 16, 11, 1, scrollbar_arrow("down")),
    ("scrollbar_inc_ho", 11, 16, 1, scrollbar_arrow("right")),
    ("scrollbar_slider_gr_wide", 12, 29, 1, scrollbar_grip),
    ("scrollbar_slider_ho", 29, 12, 1, scrollbar_grip),
    ("selection", 15, 15, 1, selection),
    ("tab_inner", 101, 240, 8, tab_inner),
    ("text_display", 100, 36, 2, text_display),
    ("top_bar", 65, 19, 1, bar_strip("#FFFFFF", "#E8EDF0")),
    ("top_dotted", 27, 27, 1, top_dotted),
    ("tree_bg", 33, 32, 1, tree_bg),
]


def draw(name, width, height, frames, function):
    if height % frames:
        raise ValueError(f"{name}: {height} rows do not split into {frames} frames")
    frame_height = height // frames
    d = Drawing(name)
    for frame in range(frames):
        function(d, frame, frame * frame_height, width, frame_height)
    return d.svg(width, height)


def check(folder):
    """The SVG sources in the repository are this script's output: edits go through the table."""
    expected = {name + ".svg": draw(name, w, h, frames, f) for name, w, h, frames, f in PICTURES}
    present = {n for n in os.listdir(folder) if n.endswith(".svg")}
    problems = [f"{n}: not drawn by this script" for n in sorted(present - expected.keys())]
    problems += [f"{n}: missing" for n in sorted(expected.keys() - present)]
    for name in sorted(present & expected.keys()):
        with open(os.path.join(folder, name), encoding="utf-8") as f:
            if f.read() != expected[name]:
                problems.append(f"{name}: differs from what the script draws (run it again)")
    for problem in problems:
        print(problem, file=sys.stderr)
    return 1 if problems else 0


def main(argv):
    if len(argv) == 2 and argv[1] == "--list":
        for name, width, height, frames, _ in PICTURES:
            print(name, width, height, frames)
        return 0
    if len(argv) == 3 and argv[1] == "--check":
        return check(argv[2])
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    out = argv[1]
    os.makedirs(out, exist_ok=True)
    for name, width, height, frames, function in PICTURES:
        with open(os.path.join(out, name + ".svg"), "w", encoding="utf-8", newline="\n") as f:
            f.write(draw(name, width, height, frames, function))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
