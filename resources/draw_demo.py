#!/usr/bin/env python3
"""Draws the files that the program finds in its working folder besides the tables:
the tile images of the main window's panel, the company picker's background and the
short user guide. They go into resources/demo/, from which the demo working folder is
filled. Run: python3 resources/draw_demo.py (standard library only)."""

import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "demo")

WHITE = (255, 255, 255, 255)
CLEAR = (0, 0, 0, 0)


def colorref(value):
    """A Windows RGB value (red in the low byte) as an opaque colour."""
    return (value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF, 255)


class Canvas:
    """An RGBA picture drawn at four times its size and reduced, for smooth edges."""

    SCALE = 4

    def __init__(self, w, h, background=CLEAR):
        self.w, self.h = w, h
        s = self.SCALE
        self.W, self.H = w * s, h * s
        self.px = [list(background) for _ in range(self.W * self.H)]

    def _plot(self, x, y, c):
        if 0 <= x < self.W and 0 <= y < self.H:
            self.px[y * self.W + x] = list(c)

    def shape(self, inside, c, box=None):
        """Paints every point for which inside(x, y) holds (coordinates in output pixels)."""
        s = self.SCALE
        x0, y0, x1, y1 = box or (0, 0, self.w, self.h)
        for Y in range(max(0, int(y0 * s)), min(self.H, int(math.ceil(y1 * s)))):
            for X in range(max(0, int(x0 * s)), min(self.W, int(math.ceil(x1 * s)))):
                if inside((X + 0.5) / s, (Y + 0.5) / s):
                    self._plot(X, Y, c)

    def rect(self, x0, y0, x1, y1, c):
        self.shape(lambda x, y: x0 <= x < x1 + 1 and y0 <= y < y1 + 1, c, (x0, y0, x1 + 1, y1 + 1))

    def disc(self, cx, cy, r, c):
        self.shape(lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r, c, (cx - r, cy - r, cx + r + 1, cy + r + 1))

    def ring(self, cx, cy, r, width, c):
        self.shape(lambda x, y: (r - width) ** 2 <= (x - cx) ** 2 + (y - cy) ** 2 <= r * r, c,
                   (cx - r, cy - r, cx + r + 1, cy + r + 1))

    def line(self, x0, y0, x1, y1, width, c):
        dx, dy = x1 - x0, y1 - y0
        length2 = dx * dx + dy * dy or 1

        def inside(x, y):
            t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / length2))
            px, py = x0 + t * dx, y0 + t * dy
            return (x - px) ** 2 + (y - py) ** 2 <= (width / 2) ** 2

        pad = width
        self.shape(inside, c, (min(x0, x1) - pad, min(y0, y1) - pad, max(x0, x1) + pad + 1, max(y0, y1) + pad + 1))

    def polygon(self, points, c):
        def inside(x, y):
            hit = False
            j = len(points) - 1
            for i in range(len(points)):
                xi, yi = points[i]
                xj, yj = points[j]
                if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                    hit = not hit
                j = i
            return hit

        xs = [p[0] for p in points]
        ys = [p[1] for p in points]
        self.shape(inside, c, (min(xs), min(ys), max(xs) + 1, max(ys) + 1))

    def pixels(self):
        """The picture at its own size: each pixel the mean of its samples."""
        s = self.SCALE
        out = []
        for y in range(self.h):
            row = []
            for x in range(self.w):
                acc = [0, 0, 0, 0]
                for Y in range(y * s, y * s + s):
                    for X in range(x * s, x * s + s):
                        p = self.px[Y * self.W + X]
                        a = p[3]
                        acc[0] += p[0] * a
                        acc[1] += p[1] * a
                        acc[2] += p[2] * a
                        acc[3] += a
                a = acc[3]
                if a:
                    row.append((acc[0] // a, acc[1] // a, acc[2] // a, a // (s * s)))
                else:
                    row.append((0, 0, 0, 0))
            out.append(row)
        return out


def save_png(canvas, name):
    rows = canvas.pixels()
    raw = b"".join(b"\0" + b"".join(bytes(p) for p in row) for row in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", canvas.w, canvas.h, 8, 6, 0, 0, 0)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)


def save_bmp(canvas, name, background):
    """A 24-bit BMP: transparent parts take the tile's own colour."""
    rows = canvas.pixels()
    stride = (canvas.w * 3 + 3) // 4 * 4
    data = bytearray()
    for row in reversed(rows):
        line = bytearray()
        for r, g, b, a in row:
            mix = [(c * a + bg * (255 - a)) // 255 for c, bg in zip((r, g, b), background[:3])]
            line += bytes((mix[2], mix[1], mix[0]))
        data += line + b"\0" * (stride - len(line))
    header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, canvas.w, canvas.h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(header + info + data)


def users():
    """Two people, the company's staff: the large "Empresa" tile."""
    c = Canvas(64, 64)
    grey = (220, 240, 220, 255)
    c.disc(42, 20, 9, grey)
    c.shape(lambda x, y: (x - 42) ** 2 / 15 ** 2 + (y - 52) ** 2 / 17 ** 2 <= 1 and y <= 56, grey, (26, 34, 60, 57))
    c.disc(24, 22, 11, WHITE)
    c.shape(lambda x, y: (x - 24) ** 2 / 18 ** 2 + (y - 58) ** 2 / 21 ** 2 <= 1 and y <= 62, WHITE, (5, 36, 44, 63))
    return c


def internet():
    """A globe with its meridians and parallels."""
    c = Canvas(48, 48)
    c.ring(24, 24, 19, 2.5, WHITE)
    c.shape(lambda x, y: abs(((x - 24) / 8.5) ** 2 + ((y - 24) / 19) ** 2 - 1) < 0.16, WHITE, (14, 4, 34, 44))
    c.line(24, 5, 24, 43, 2.5, WHITE)
    c.line(5, 24, 43, 24, 2.5, WHITE)
    for y in (14, 34):
        half = math.sqrt(19 ** 2 - (y - 24) ** 2) - 1
        c.line(24 - half, y, 24 + half, y, 2, WHITE)
    return c


def cerrar():
    """A cross in a circle: leave the program."""
    c = Canvas(48, 48)
    c.ring(24, 24, 19, 3, WHITE)
    c.line(16, 16, 32, 32, 4, WHITE)
    c.line(32, 16, 16, 32, 4, WHITE)
    return c


def book():
    """An open book: the workbook template."""
    c = Canvas(48, 48)
    c.polygon([(4, 12), (22, 9), (22, 40), (4, 42)], WHITE)
    c.polygon([(26, 9), (44, 12), (44, 42), (26, 40)], WHITE)
    for i in range(4):
        y = 16 + i * 6
        c.line(8, y, 19, y - 1.5, 1.5, (180, 190, 220, 255))
        c.line(29, y - 1.5, 40, y, 1.5, (180, 190, 220, 255))
    return c


def copy():
    """Two sheets, one over the other: rows copied in from the workbook."""
    c = Canvas(48, 48)
    c.rect(6, 4, 29, 33, (255, 255, 255, 150))
    c.rect(16, 13, 41, 44, WHITE)
    for i in range(4):
        c.line(20, 20 + i * 6, 37, 20 + i * 6, 2, (120, 140, 200, 255))
    return c


def revisar():
    """A sheet under a magnifying glass: review what was imported."""
    c = Canvas(48, 48)
    c.rect(5, 4, 30, 40, WHITE)
    for i in range(4):
        c.line(9, 11 + i * 6, 26, 11 + i * 6, 2, (150, 150, 150, 255))
    c.disc(29, 27, 10, (255, 255, 255, 90))
    c.ring(29, 27, 11, 3, WHITE)
    c.line(37, 35, 44, 43, 5, WHITE)
    return c


def files():
    """A folder with a document: the user guide."""
    c = Canvas(48, 48)
    c.polygon([(4, 12), (16, 12), (20, 16), (44, 16), (44, 40), (4, 40)], WHITE)
    c.rect(12, 6, 34, 22, (230, 210, 240, 255))
    c.polygon([(4, 20), (44, 20), (44, 40), (4, 40)], (245, 235, 250, 255))
    c.line(12, 28, 36, 28, 2, (128, 0, 128, 255))
    c.line(12, 33, 30, 33, 2, (128, 0, 128, 255))
    return c


def back():
    """The company picker's background: office buildings against an evening sky.
    A press on it picks the highlighted company."""
    w, h = 480, 320
    c = Canvas(w, h, (0, 0, 0, 255))
    top, bottom = (40, 60, 140), (123, 140, 223)
    for y in range(h):
        t = y / (h - 1)
        colour = tuple(int(a + (b - a) * t) for a, b in zip(top, bottom)) + (255,)
        c.rect(0, y, w - 1, y, colour)
    c.disc(390, 70, 34, (255, 236, 180, 255))
    buildings = [(20, 170, 80), (90, 120, 70), (170, 150, 60), (240, 90, 85), (335, 140, 60), (405, 185, 60)]
    for x, y, bw in buildings:
        c.rect(x, y, x + bw, h - 1, (20, 28, 70, 255))
        for wy in range(y + 12, h - 20, 18):
            for wx in range(x + 8, x + bw - 10, 16):
                lit = (wx * 7 + wy * 3) % 5 < 3
                c.rect(wx, wy, wx + 7, wy + 9, (255, 220, 120, 255) if lit else (50, 60, 110, 255))
    c.rect(0, h - 16, w - 1, h - 1, (12, 16, 40, 255))
    return c


def pdf_text(text):
    """A text in the PDF's WinAnsi form, with ( ) and \\ escaped."""
    out = ""
    for ch in text:
        if ch in "()\\":
            out += "\\" + ch
        elif ord(ch) < 128:
            out += ch
        else:
            out += "\\%03o" % ch.encode("cp1252")[0]
    return out


GUIDE = [
    ("title", "Rukal 1415 - Guia de Uso"),
    ("text", "Rukal 1415 lleva a la contabilidad de Varnelo 1415 los registros de compras y"),
    ("text", "de ventas que usted escribe en un libro de Excel."),
    ("head", "1. Antes de empezar"),
    ("text", "Cierre Varnelo 1415 en todas las estaciones: el programa trabaja en forma exclusiva"),
    ("text", "con los datos de la empresa. La lista de empresas es la tabla empresa de la carpeta"),
    ("text", "de trabajo; su campo VIA indica la carpeta de datos de cada empresa."),
    ("head", "2. Empresa"),
    ("text", "El mosaico Empresa abre la lista de empresas. Elija una con las flechas y pulse"),
    ("text", "Enter, o haga clic en la imagen. Esc cierra la lista sin cambiar de empresa."),
    ("head", "3. Compras y Ventas"),
    ("text", "en Excel: crea el libro compraAPP (o ventaAPP) con sus columnas y lo abre."),
    ("text", "Escriba un documento por fila. La primera celda vacia o con FIN termina la lista."),
    ("text", "Agregar: lee el libro, llena la tabla compraxls (o ventaxls) y registra los"),
    ("text", "asientos y los proveedores o clientes nuevos. Al final aparece Proceso Terminado."),
    ("text", "Revisar: muestra las filas importadas; puede imprimirlas o exportarlas a Excel."),
    ("head", "4. Otros mosaicos"),
    ("text", "WEB abre la pagina del proveedor. Guia de Uso abre este documento."),
    ("text", "Salir cierra el programa."),
    ("head", "5. Si algo falla"),
    ("text", "Los avisos explican lo ocurrido. Un error inesperado se guarda en error.log, en la"),
    ("text", "carpeta de trabajo; el boton del dialogo de error lo abre."),
]


def guide():
    lines = ["BT"]
    y = 780
    for kind, text in GUIDE:
        size = {"title": 20, "head": 14, "text": 11}[kind]
        font = "/F2" if kind != "text" else "/F1"
        y -= {"title": 0, "head": 26, "text": 16}[kind]
        lines.append("%s %d Tf 1 0 0 1 60 %d Tm (%s) Tj" % (font, size, y, pdf_text(text)))
        if kind == "title":
            y -= 14
    lines.append("ET")
    content = "\n".join(lines).encode("latin-1")
    objects = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R "
        b"/Resources << /Font << /F1 5 0 R /F2 6 0 R >> >> >>",
        b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>",
        b"<< /Title (Rukal 1415 - Guia de Uso) /Producer (Rukal 1415) >>",
    ]
    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for offset in offsets:
        out += b"%010d 00000 n \n" % offset
    out += b"trailer\n<< /Size %d /Root 1 0 R /Info %d 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (
        len(objects) + 1, len(objects), xref)
    with open(os.path.join(OUT, "guia03.pdf"), "wb") as f:
        f.write(out)


if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    save_png(users(), "users.png")
    save_bmp(internet(), "Internet.bmp", colorref(14650491))
    save_png(cerrar(), "cerrar.png")
    save_png(book(), "book.png")
    save_png(copy(), "Copy.png")
    save_png(revisar(), "revisar.png")
    save_bmp(files(), "files.bmp", colorref(8388736))
    save_png(back(), "back.png")
    guide()
