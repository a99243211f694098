"""Tests of single_file_page.py on small made-up sites (python3 -m unittest web/test_single_file_page.py)."""
import base64
import gzip
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'single_file_page.py')

PAGE = '''<!doctype html>
<link rel="stylesheet" href="page.css">
<script>function early() {}</script>
<script src="prog.js" onerror="early()"></script>
<script type="module" src="main.mjs" onerror="early()"></script>
'''


class SingleFilePageTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.site = self.dir.name
        self.files = {
            'index.html': PAGE,
            'page.css': 'body { color: red; }\n',
            'prog.js': 'var Prog = () => "</script>";\n',
            'main.mjs': "import { Helper } from './helper.mjs';\nimport { Other } from './other.mjs';\nnew Helper();\n",
            'helper.mjs': "import { Other } from './other.mjs';\nexport class Helper {}\n",
            'other.mjs': 'export const Other = 1;\n',
        }
        self.wasm = bytes(range(256)) * 3

    def tearDown(self):
        self.dir.cleanup()

    def run_tool(self, limit=None, extra=()):
        for name, text in self.files.items():
            with open(os.path.join(self.site, name), 'w', encoding='utf-8') as f:
                f.write(text)
        with open(os.path.join(self.site, 'prog.wasm'), 'wb') as f:
            f.write(self.wasm)
        out = os.path.join(self.site, 'one.html')
        args = [sys.executable, SCRIPT, '--site', self.site, '--page', 'index.html', '--wasm', 'prog.wasm', '--out', out]
        if limit is not None:
            args += ['--limit', str(limit)]
        args += list(extra)
        run = subprocess.run(args, capture_output=True, text=True)
        if not os.path.exists(out):
            return run, None
        with open(out, encoding='utf-8') as f:
            return run, f.read()

    def test_everything_is_inlined_in_order(self):
        run, text = self.run_tool()
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertNotIn(' src=', text)
        self.assertNotIn('href="page.css"', text)
        self.assertIn('body { color: red; }', text)
        self.assertIn('"<\\/script>"', text)  # a script's text cannot end its element early
        blob = text.split('id="inlined-wasm">')[1].split('</script>')[0]
        self.assertEqual(base64.b64decode(blob), self.wasm)
        # The wasm comes before the scripts that use it; a module's imports before it, each once.
        order = [text.index(s) for s in ('inlined-wasm', 'var Prog', '// other.mjs', '// helper.mjs', '// main.mjs')]
        self.assertEqual(order, sorted(order))
        self.assertEqual(text.count('// other.mjs'), 1)
        self.assertNotIn('import ', text)
        self.assertNotIn('export ', text)
        self.assertIn('class Helper {}', text)

    def test_what_cannot_be_inlined_is_refused_and_nothing_written(self):
        cases = [
            ('helper.mjs', "import Helper from './h.mjs';\n", 'helper.mjs:1'),
            ('helper.mjs', "import { X } from 'https://example.org/x.mjs';\n", 'helper.mjs:1'),
            ('other.mjs', 'export { Other };\n', 'other.mjs:1'),
            ('other.mjs', 'export default 1;\n', 'other.mjs:1'),
            ('main.mjs', "import { Helper } from './../secret.mjs';\n", 'only files of the site folder'),
            ('main.mjs', "import { Helper } from './missing.mjs';\n", 'missing.mjs'),
        ]
        good = dict(self.files)
        for name, text, said in cases:
            with self.subTest(name=name, text=text):
                self.files = dict(good, **{name: text})
                run, written = self.run_tool()
                self.assertEqual(run.returncode, 1)
                self.assertIn(said, run.stderr)
                self.assertIsNone(written)

    def test_a_file_over_its_limit_is_an_error(self):
        run, text = self.run_tool()
        size = len(text.encode('utf-8'))
        run, _ = self.run_tool(limit=size)
        self.assertEqual(run.returncode, 0, run.stderr)
        os.unlink(os.path.join(self.site, 'one.html'))
        run, written = self.run_tool(limit=size - 1)
        self.assertEqual(run.returncode, 1)
        self.assertIn('over its limit', run.stderr)
        self.assertIsNone(written)

    def test_an_advert_is_inlined_after_the_program_and_both_packed_with_gzip(self):
        advert = bytes(range(200, 256)) * 5
        path = os.path.join(self.dir.name, 'advert.bin')
        with open(path, 'wb') as f:
            f.write(advert)
        for packed in (False, True):
            with self.subTest(packed=packed):
                run, text = self.run_tool(extra=['--advert', path] + (['--gzip'] if packed else []))
                self.assertEqual(run.returncode, 0, run.stderr)
                found = {}
                for element, want in (('inlined-wasm', self.wasm), ('inlined-advert', advert)):
                    head = text.split(f'id="{element}"')[1]
                    self.assertEqual(head.startswith(' data-packed="gzip">'), packed)
                    data = base64.b64decode(head.split('>', 1)[1].split('</script>')[0])
                    self.assertEqual(gzip.decompress(data) if packed else data, want)
                    found[element] = text.index(f'id="{element}"')
                self.assertLess(found['inlined-wasm'], found['inlined-advert'])
                self.assertLess(found['inlined-advert'], text.index('var Prog'))


ADVERT_SITE = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'advert_site.py')
INDEX = """<title>Moonpost</title>
<body data-program="moonpost" data-advert="built-in">
<h1>Moonpost</h1> <code>moonpost /no</code>
<script src="prog.js"></script>
"""


class AdvertSiteTest(unittest.TestCase):
    """advert_site.py: an advert's site from a built one, with the advert's names and data."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.site = os.path.join(self.dir.name, 'site')
        os.mkdir(self.site)
        for name, data in (('prog.js', b'var Prog;\n'), ('intro.wasm', b'\0asm'), ('moonpost.html', b'Moonpost\'s own'),
                           ('player.html', b'<p>player</p>\n')):
            with open(os.path.join(self.site, name), 'wb') as f:
                f.write(data)
        os.symlink('/etc/passwd', os.path.join(self.site, 'linked.txt'))
        self.advert = os.path.join(self.dir.name, 'advert.bin')
        with open(self.advert, 'wb') as f:
            f.write(b'MUSIC+BLOCK')

    def tearDown(self):
        self.dir.cleanup()

    def run_tool(self, index=INDEX, title='Night Owl &amp; Co', name='owlbbs'):
        with open(os.path.join(self.site, 'index.html'), 'w', encoding='utf-8') as f:
            f.write(index)
        title_file = os.path.join(self.dir.name, 'title.html')
        with open(title_file, 'w', encoding='utf-8') as f:
            f.write(title + '\n')
        out = os.path.join(self.dir.name, 'out')
        page = os.path.join(self.dir.name, f'{name}.html')
        run = subprocess.run([sys.executable, ADVERT_SITE, '--site', self.site, '--advert', self.advert,
                              '--title-file', title_file, '--name', name, '--out', out, '--page', page],
                             capture_output=True, text=True)
        return run, out, page

    def test_the_site_names_the_advert_and_carries_its_data(self):
        run, out, page = self.run_tool()
        self.assertEqual(run.returncode, 0, run.stderr)
        with open(os.path.join(out, 'index.html'), encoding='utf-8') as f:
            index = f.read()
        self.assertEqual(index, INDEX.replace('<title>Moonpost', '<title>Night Owl &amp; Co')
                         .replace('<h1>Moonpost', '<h1>Night Owl &amp; Co').replace('moonpost', 'owlbbs')
                         .replace('"built-in"', '"advert.bin"'))
        self.assertEqual(sorted(os.listdir(out)),
                         ['advert.bin', 'index.html', 'intro.wasm', 'moonpost.html', 'player.html', 'prog.js'])
        with open(os.path.join(out, 'advert.bin'), 'rb') as f:
            self.assertEqual(f.read(), b'MUSIC+BLOCK')
        with open(page, encoding='utf-8') as f:
            one_file = f.read()
        with open(os.path.join(out, 'moonpost.html'), encoding='utf-8') as f:
            self.assertEqual(f.read(), one_file)
        blob = one_file.split('id="inlined-advert" data-packed="gzip">')[1].split('</script>')[0]
        self.assertEqual(gzip.decompress(base64.b64decode(blob)), b'MUSIC+BLOCK')

    def test_what_it_cannot_make_is_refused_and_nothing_written(self):
        cases = [
            (dict(index=INDEX.replace('<h1>Moonpost</h1>', '')), '0 places for the heading'),
            (dict(index=INDEX + '<code>moonpost /no</code>'), '2 places for the "NAME /no"'),
            (dict(name='../evil'), 'not a program name'),
            (dict(name='Owl'), 'not a program name'),
            (dict(title='<script>x</script>'), 'one line of HTML text'),
            (dict(title='a" onload="x'), 'one line of HTML text'),
        ]
        for arguments, said in cases:
            with self.subTest(**arguments):
                run, out, page = self.run_tool(**arguments)
                self.assertEqual(run.returncode, 1)
                self.assertIn(said, run.stderr)
                self.assertFalse(os.path.exists(page))
                self.assertFalse(os.path.exists(out))

    def test_an_existing_folder_is_not_written_into(self):
        os.mkdir(os.path.join(self.dir.name, 'out'))
        run, out, page = self.run_tool()
        self.assertEqual(run.returncode, 1)
        self.assertIn('is there already', run.stderr)
        self.assertEqual(os.listdir(out), [])


if __name__ == '__main__':
    unittest.main()
