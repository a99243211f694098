#!/usr/bin/env python3
"""Makes one HTML file of a page of the site: its style sheets, its scripts and the program's
WebAssembly inlined, so that the page plays when opened from disk (file://), with no server.

    single_file_page.py --site DIR --page index.html --wasm intro.wasm --out moonpost.html
                        [--advert advert.bin] [--gzip] [--limit BYTES]

The page's shape (docs/web.md): `<link rel="stylesheet" href="F">` and `<script src="F">` name
files of the site; a `<script type="module" src="F">` is one of our modules, which becomes part
of a classic script (browsers refuse module scripts over file://): the modules it imports
(`import { A } from './f.mjs';`) come first, import lines are dropped and `export ` before a
declaration is removed. The WebAssembly goes into `<script type="application/wasm-base64"
id="inlined-wasm">`, where the page's script looks for it; an advert's data file (--advert), into
`<script type="application/octet-stream-base64" id="inlined-advert">` after it. With --gzip both
are gzip-compressed first and marked `data-packed="gzip"` (the page unpacks them with the
browser's DecompressionStream): an advert's page carries its own pictures and music beside
Moonpost's, and packed it still fits a floppy. The file is written beside its
final name and renamed into place; with --limit, a larger result is an error and nothing is
written.
"""
import argparse
import base64
import gzip
import os
import re
import sys
import tempfile

STYLE = re.compile(r'<link rel="stylesheet" href="([^"]+)">')
SCRIPT = re.compile(r'<script( type="module")? src="([^"]+)"[^>]*></script>')
IMPORT = re.compile(r"^import \{[^}]*\} from '\./([^']+)';\s*$")
EXPORT = re.compile(r'^export (?=(async function|function|class|const|let) )')


class PageError(Exception):
    pass


def read_site_file(site, name):
    if '/' in name or name.startswith('.'):
        raise PageError(f'{name}: only files of the site folder itself are inlined')
    try:
        with open(os.path.join(site, name), encoding='utf-8') as f:
            return f.read()
    except OSError as e:
        raise PageError(f'{name}: {e.strerror}') from e


def script_text(text):
    # Inside <script>, only "</script" would end it early.
    return text.replace('</script', '<\\/script')


def module_chain(site, name, seen):
    """The module and the modules it imports, each once, imports first, as plain statements."""
    if name in seen:
        return []
    seen.add(name)
    parts = []
    body = []
    for number, line in enumerate(read_site_file(site, name).splitlines(), 1):
        if line.startswith('import '):
            m = IMPORT.match(line)
            if not m:
                raise PageError(f'{name}:{number}: only "import {{ ... }} from \'./file\';" can be inlined')
            parts += module_chain(site, m.group(1), seen)
            continue
        if line.startswith('export '):
            if not EXPORT.match(line):
                raise PageError(f'{name}:{number}: only "export" before a declaration can be inlined')
            line = line[len('export '):]
        body.append(line)
    return parts + [f'// {name}'] + body


def read_bytes(path, shown):
    try:
        with open(path, 'rb') as f:
            return f.read()
    except OSError as e:
        raise PageError(f'{shown}: {e.strerror}') from e


def inlined(element_id, kind, data, pack):
    packed = ' data-packed="gzip"' if pack else ''
    if pack:
        data = gzip.compress(data, 9, mtime=0)
    blob = base64.b64encode(data).decode('ascii')
    return f'<script type="{kind}" id="{element_id}"{packed}>{blob}</script>\n'


def single_file(site, page, wasm, advert=None, pack=False):
    """The page in one file; `advert`, when given, is an advert's data file's bytes; `pack`
    gzips what is inlined."""
    html = read_site_file(site, page)
    wasm_bytes = read_bytes(os.path.join(site, wasm), wasm)

    html = STYLE.sub(lambda m: '<style>\n' + read_site_file(site, m.group(1)) + '</style>', html)

    def inline(m):
        if m.group(1):
            # The modules run as one classic script, inside an async function as a module's
            # top level would.
            code = '\n'.join(module_chain(site, m.group(2), set()))
            return '<script>\n(async () => {\n' + script_text(code) + '\n})();\n</script>'
        return '<script>\n' + script_text(read_site_file(site, m.group(2))) + '\n</script>'

    scripts = list(SCRIPT.finditer(html))
    if not scripts:
        raise PageError(f'{page}: no <script src="..."> to inline')
    first = scripts[0].start()
    wasm_tag = inlined('inlined-wasm', 'application/wasm-base64', wasm_bytes, pack)
    if advert is not None:
        wasm_tag += inlined('inlined-advert', 'application/octet-stream-base64', advert, pack)
    html = html[:first] + wasm_tag + SCRIPT.sub(inline, html[first:])
    return html.encode('utf-8')


def write_beside(path, data):
    """Written to a temporary file beside `path`, then renamed over it; never through a link."""
    folder = os.path.dirname(os.path.abspath(path))
    if os.path.islink(path):
        raise PageError(f'{path}: is a symbolic link; not written through it')
    fd, temp = tempfile.mkstemp(prefix='.' + os.path.basename(path) + '.', dir=folder)
    try:
        with os.fdopen(fd, 'wb') as f:
            f.write(data)
        os.chmod(temp, 0o644)
        os.replace(temp, path)
    except BaseException:
        os.unlink(temp)
        raise


def main():
    parser = argparse.ArgumentParser(description='One HTML file of a page of the site, everything inlined.')
    parser.add_argument('--site', required=True, help='the built site folder')
    parser.add_argument('--page', required=True, help="the page's HTML file in the site")
    parser.add_argument('--wasm', required=True, help="the program's .wasm in the site")
    parser.add_argument('--out', required=True, help='the single file to write')
    parser.add_argument('--advert', help="an advert's data file to inline")
    parser.add_argument('--gzip', action='store_true', help='gzip what is inlined')
    parser.add_argument('--limit', type=int, help='largest size allowed, in bytes')
    args = parser.parse_args()
    try:
        advert = read_bytes(args.advert, args.advert) if args.advert else None
        data = single_file(args.site, args.page, args.wasm, advert, args.gzip)
        if args.limit is not None and len(data) > args.limit:
            raise PageError(f'{args.out} would be {len(data):,} bytes, over its limit of {args.limit:,}')
        write_beside(args.out, data)
    except PageError as e:
        print(f'single_file_page: {e}', file=sys.stderr)
        return 1
    print(f'{args.out}: {len(data):,} bytes')
    return 0


if __name__ == '__main__':
    sys.exit(main())
