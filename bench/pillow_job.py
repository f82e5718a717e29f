"""One job of bench/compare-tools done with Pillow, as a user would write it.

pillow_job.py cut   INPUT PALETTE_PNG OUTPUT X Y WIDTH HEIGHT
pillow_job.py shrink INPUT PALETTE_PNG OUTPUT WIDTH HEIGHT

The picture is cut (or resized to exactly WIDTH x HEIGHT) and brought to the palette's colours without
dithering, then written as an 8-bit BMP.
"""
import sys

from PIL import Image


def palette_image(path):
    colours = Image.open(path).convert("RGB")
    flat = [channel for pixel in colours.getdata() for channel in pixel][: 3 * 256]
    image = Image.new("P", (1, 1))
    image.putpalette(flat + [0] * (3 * 256 - len(flat)))
    return image


def main(argv):
    mode, source, palette_png, output = argv[1:5]
    numbers = [int(a) for a in argv[5:]]
    picture = Image.open(source).convert("RGB")
    if mode == "cut":
        x, y, width, height = numbers
        picture = picture.crop((x, y, x + width, y + height))
    elif mode == "shrink":
        width, height = numbers
        picture = picture.resize((width, height))
    else:
        raise SystemExit("unknown mode " + mode)
    picture.quantize(palette=palette_image(palette_png), dither=Image.Dither.NONE).save(output, "BMP")


if __name__ == "__main__":
    main(sys.argv)
