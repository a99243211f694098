#!/usr/bin/env python3
"""Makes an advert's web site from Moonpost's built site, with no compiling: the same programs,
the advert's data file beside them and the intro's page naming the advert.

    advert_site.py --site build/web --advert advert.bin --title-file page_title.html
                   --name NAME --out SITE --page NAME.html

The advert's data file (advert.bin) is what follows the program image in the advert's NAME.exe:
its music, its advert block and the block's footer; the intro's program checks it as the native
programs do when the page starts. In SITE, index.html gets the advert's title (page_title.html,
HTML text already) as its title and heading, the program's name in "NAME /no" and in
data-program, and data-advert="advert.bin", which makes the page load the file; advert.bin goes
beside it. NAME.html is the intro's page in one file (single_file_page.py) with the data file
inlined, both it and the program gzipped (Moonpost's pictures and music stay in the program, so
unpacked the page would not fit a floppy), and is the site's moonpost.html too (the name the page gives when opened from disk).
The other files of the site are copied as they are.
"""
import argparse
import os
import re
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from single_file_page import PageError, read_bytes, single_file, write_beside  # noqa: E402

PROGRAM_NAME = re.compile(r'[a-z0-9_][a-z0-9_-]{0,7}')
ADVERT_FILE = 'advert.bin'
ONE_FILE_PAGE = 'moonpost.html'


def advert_page(html, title, name):
    """index.html with the advert's names and its data file; each place must be there once."""
    places = [
        (r'<title>[^<]*</title>', f'<title>{title}</title>', 'title'),
        (r'<h1>[^<]*</h1>', f'<h1>{title}</h1>', 'heading'),
        (r'<code>[a-z0-9_-]+ /no</code>', f'<code>{name} /no</code>', '"NAME /no"'),
        (r'data-program="[^"]*"', f'data-program="{name}"', 'data-program'),
        (r'data-advert="[^"]*"', f'data-advert="{ADVERT_FILE}"', 'data-advert'),
    ]
    for pattern, text, what in places:
        html, count = re.subn(pattern, lambda _m, text=text: text, html)
        if count != 1:
            raise PageError(f'index.html: {count} places for the {what}, where one was expected')
    return html


def make_site(site, advert, title, name, out, page):
    if not PROGRAM_NAME.fullmatch(name):
        raise PageError(f'{name!r} is not a program name (1 to 8 small letters, digits, _ or -, not - first)')
    if not title or any(c in title for c in '<>"\n\r'):
        raise PageError('the title must be one line of HTML text (no <, > or ")')
    with open(os.path.join(site, 'index.html'), encoding='utf-8') as f:
        html = advert_page(f.read(), title, name)
    if os.path.lexists(out):
        raise PageError(f'{out}: is there already; the site is made in a new folder')
    os.makedirs(out)
    for entry in sorted(os.listdir(site)):
        source = os.path.join(site, entry)
        # The site's own files only: no folders, no links, not Moonpost's one-file page.
        if entry == ONE_FILE_PAGE or entry.startswith('.') or os.path.islink(source) or not os.path.isfile(source):
            continue
        shutil.copyfile(source, os.path.join(out, entry))
    write_beside(os.path.join(out, 'index.html'), html.encode('utf-8'))
    write_beside(os.path.join(out, ADVERT_FILE), advert)
    one_file = single_file(out, 'index.html', 'intro.wasm', advert, pack=True)
    write_beside(os.path.join(out, ONE_FILE_PAGE), one_file)
    write_beside(page, one_file)
    return len(one_file)


def main():
    parser = argparse.ArgumentParser(description="An advert's web site from Moonpost's built site.")
    parser.add_argument('--site', required=True, help="Moonpost's built site (build/web)")
    parser.add_argument('--advert', required=True, help="the advert's data file")
    parser.add_argument('--title-file', required=True, help="the page's title, as HTML text")
    parser.add_argument('--name', required=True, help="the program's name, as in NAME.exe")
    parser.add_argument('--out', required=True, help='the new site folder')
    parser.add_argument('--page', required=True, help='the one-file page to write')
    args = parser.parse_args()
    try:
        advert = read_bytes(args.advert, args.advert)
        title = read_bytes(args.title_file, args.title_file).decode('utf-8', 'replace').strip()
        size = make_site(args.site, advert, title, args.name, args.out, args.page)
    except PageError as e:
        print(f'advert_site: {e}', file=sys.stderr)
        return 1
    except OSError as e:
        print(f'advert_site: {e.filename}: {e.strerror}', file=sys.stderr)
        return 1
    print(f'{args.page}: {size:,} bytes')
    return 0


if __name__ == '__main__':
    sys.exit(main())
