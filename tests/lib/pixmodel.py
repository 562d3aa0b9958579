"""The eight-bit pixel model of the drawing tests: raster functions bit by
bit from their truth tables, and a picture of one byte per pixel that reads
and writes ZPixmap images and names its first difference from another."""


def rop(f, s, d, pm=0xFF):
    """Raster function f on source byte s and destination byte d, bit by
    bit from its truth table; bits outside pm keep d."""
    r = 0
    for sb in (0, 1):
        for db in (0, 1):
            if (f >> (2 * (1 - sb) + (1 - db))) & 1:
                r |= (s if sb else ~s) & (d if db else ~d)
    return ((r & pm) | (d & ~pm)) & 0xFF


class Picture:
    """w x h pixels, one byte each."""

    def __init__(self, w, h, data=None, fill=0):
        self.w, self.h = w, h
        self.px = bytearray(data) if data is not None else bytearray([fill]) * (w * h)

    @classmethod
    def random(cls, w, h, rng):
        return cls(w, h, bytes(rng.getrandbits(8) for _ in range(w * h)))

    def get(self, x, y):
        return self.px[y * self.w + x]

    def set(self, x, y, v):
        self.px[y * self.w + x] = v

    def paint(self, x, y, alu, pixel, pm, clip):
        """Draws pixel with alu and plane mask pm at (x, y) when it lies in
        the picture and in one of the clip boxes (x1, y1, x2, y2), if any."""
        if not (0 <= x < self.w and 0 <= y < self.h):
            return
        if clip is not None and not any(b[0] <= x < b[2] and b[1] <= y < b[3] for b in clip):
            return
        self.px[y * self.w + x] = rop(alu, pixel, self.px[y * self.w + x], pm)

    def copy(self):
        return Picture(self.w, self.h, self.px)

    def zpixmap(self, pad=0):
        """Rows padded to 32 bits with the byte pad (a marker the server must
        not read back, where a test sets one)."""
        row = (self.w + 3) // 4 * 4
        out = bytearray([pad]) * (row * self.h)
        for y in range(self.h):
            out[y * row:y * row + self.w] = self.px[y * self.w:(y + 1) * self.w]
        return bytes(out)

    @classmethod
    def from_zpixmap(cls, w, h, data):
        row = (w + 3) // 4 * 4
        pic = cls(w, h)
        for y in range(h):
            pic.px[y * w:(y + 1) * w] = data[y * row:y * row + w]
        return pic

    def first_difference(self, other):
        for y in range(self.h):
            for x in range(self.w):
                if self.get(x, y) != other.get(x, y):
                    return "pixel (%d, %d): got %d want %d" % (x, y, self.get(x, y), other.get(x, y))
        return "equal"
