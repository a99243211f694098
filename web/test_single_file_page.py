"""Tests of single_file_page.py on small made-up sites (python3 -m unittest web/test_single_file_page.py)."""
import base64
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

    def run_tool(self, limit=None):
        for name, text in self.files.items():
            with open(os.path.join(self.site, name), 'w', encoding='utf-8') as f:
                f.write(text)
        with open(os.path.join(self.site, 'prog.wasm'), 'wb') as f:
            f.write(self.wasm)
        out = os.path.join(self.site, 'one.html')
        args = [sys.executable, SCRIPT, '--site', self.site, '--page', 'index.html', '--wasm', 'prog.wasm', '--out', out]
        if limit is not None:
            args += ['--limit', str(limit)]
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


if __name__ == '__main__':
    unittest.main()
