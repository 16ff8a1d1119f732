#!/usr/bin/env python3
"""Checks of the resource embedder's list handling; the embedded result itself is tested by
the Win32 stand-in's resource tests, which look the resources up in a built module."""

import importlib.util
import os
import struct
import subprocess
import sys
import tempfile
import unittest

TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "resembed.py")


class ResembedTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        with open(os.path.join(self.dir.name, "data.bin"), "wb") as f:
            f.write(b"\x00\x01payload")

    def tearDown(self):
        self.dir.cleanup()

    def run_tool(self, listing):
        path = os.path.join(self.dir.name, "module.rclist")
        with open(path, "w", encoding="utf-8") as f:
            f.write(listing)
        out = os.path.join(self.dir.name, "out.cpp")
        result = subprocess.run([sys.executable, TOOL, path, "-o", out, "--depfile", out + ".d"],
                                capture_output=True, text=True)
        return result, out

    def test_bad_lists_are_refused_with_the_reason(self):
        cases = {
            "RCDATA, Only two fields\n": "expected",
            "RCDATA, 70000, data.bin\n": "65535",
            "RCDATA, Logo, data.bin\nrt_rcdata, LOGO, data.bin\n": "listed twice",
            "10, #5, data.bin\nRCDATA, 5, data.bin\n": "listed twice",
            "RCDATA, Logo, missing.bin\n": "missing.bin",
            "VERSIONINFO, FileVersion, 1.2.x\n": "dotted numbers",
            "VERSIONINFO, FileVersion, 1.2.3.4.5\n": "dotted numbers",
            "VERSIONINFO, FileType, screensaver\n": "FileType",
            "VERSIONINFO, Translation, 0409\n": "eight hex digits",
            "VERSIONINFO, Translation, 0409 04B0\n": "eight hex digits",
        }
        for listing, reason in cases.items():
            with self.subTest(listing=listing):
                result, _ = self.run_tool(listing)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(reason, result.stderr)

    def test_types_and_names_become_numbers_or_text(self):
        result, out = self.run_tool("# comment\n\nRT_RCDATA, #12, data.bin\nStyle, Main Sheet, data.bin\n")
        self.assertEqual(result.returncode, 0, result.stderr)
        source = open(out, encoding="utf-8").read()
        self.assertIn("{nullptr, 10, nullptr, 12, 0x0409, kData0, 9}", source)
        self.assertIn('{u"Style", 0, u"Main Sheet", 0, 0x0409, kData1, 9}', source)
        depfile = open(out + ".d", encoding="utf-8").read()
        self.assertIn("data.bin", depfile)
        self.assertIn("module.rclist", depfile)

    def test_translation_chooses_the_string_block_and_the_translation_pair(self):
        spec = importlib.util.spec_from_file_location("resembed", TOOL)
        resembed = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(resembed)
        cases = {
            None: ("040904B0", 0x0409, 0x04B0),
            "000004b0": ("000004B0", 0x0000, 0x04B0),
            "040704E4": ("040704E4", 0x0407, 0x04E4),
        }
        for given, (block, language, code_page) in cases.items():
            with self.subTest(translation=given):
                fields = {"FileVersion": "1.2.3.4"}
                if given:
                    fields["Translation"] = given
                data = resembed.version_resource(fields)
                self.assertIn((block + "\0").encode("utf-16-le"), data)
                # The key "Translation" is 24 bytes from offset 6, so its value follows two bytes of padding.
                pair = "Translation\0".encode("utf-16-le") + b"\0\0" + struct.pack("<HH", language, code_page)
                self.assertIn(pair, data)

    def test_an_unchanged_result_is_not_rewritten(self):
        listing = "RCDATA, Logo, data.bin\n"
        _, out = self.run_tool(listing)
        os.utime(out, (1, 1))
        self.run_tool(listing)
        self.assertEqual(os.stat(out).st_mtime, 1, "rewriting would rebuild the module")


if __name__ == "__main__":
    unittest.main()
