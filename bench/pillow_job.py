"""One job of bench/compare-tools done with Pillow, as a user would write it.

pillow_job.py cut     INPUT PALETTE_PNG OUTPUT X Y WIDTH HEIGHT
pillow_job.py shrink  INPUT PALETTE_PNG OUTPUT WIDTH HEIGHT [DRAFT_WIDTH DRAFT_HEIGHT]
pillow_job.py palette INPUT PALETTE_PNG OUTPUT

The picture is cut (or resized to exactly WIDTH x HEIGHT, or left as it is) and brought to the palette's
colours without dithering, then written as an 8-bit BMP. With a draft size a JPEG is decoded at the
smallest of its scaled sizes (1/2, 1/4, 1/8) that is still at least that large, as Pillow's thumbnail does.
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
    picture = Image.open(source)
    if mode == "shrink" and len(numbers) == 4:
        picture.draft("RGB", tuple(numbers[2:4]))
        numbers = numbers[:2]
    picture = picture.convert("RGB")
    if mode == "cut" and len(numbers) == 4:
        x, y, width, height = numbers
        picture = picture.crop((x, y, x + width, y + height))
    elif mode == "shrink" and len(numbers) == 2:
        picture = picture.resize(tuple(numbers))
    elif mode != "palette" or numbers:
        raise SystemExit("usage: see the top of " + argv[0])
    picture.quantize(palette=palette_image(palette_png), dither=Image.Dither.NONE).save(output, "BMP")


if __name__ == "__main__":
    main(sys.argv)
