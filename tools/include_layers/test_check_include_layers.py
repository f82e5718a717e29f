"""The include-layer check on small trees written here: it passes a tree whose folders include only
downwards and names every include of a folder above, and every header of the system's included outside
the operating system's seam."""
import pathlib
import tempfile
import types
import unittest
import unittest.mock

SCRIPT = pathlib.Path(__file__).resolve().parent.parent / "check-include-layers"
# The script has no .py ending, so it is run into a module of its own rather than imported.
check = types.ModuleType("check_include_layers")
check.__file__ = str(SCRIPT)
exec(compile(SCRIPT.read_text(), str(SCRIPT), "exec"), check.__dict__)


class IncludeLayersTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.root = pathlib.Path(self.folder.name)

    def tearDown(self):
        self.folder.cleanup()

    def write(self, path, *includes):
        """A file with those includes: "<name>" for a system header, the project's own otherwise."""
        file = self.root / path
        file.parent.mkdir(parents=True, exist_ok=True)
        lines = (f"#include {i}\n" if i.startswith("<") else f'#include "{i}"\n' for i in includes)
        file.write_text("".join(lines) + "int x;\n")

    def test_downward_and_own_folder_includes_pass(self):
        self.write("platform/base/basic_types.h")
        self.write("platform/gdi/gdi.h", "platform/base/basic_types.h", "platform/gdi/other.h", "pixels/pixel.h")
        self.write("platform/framework/cwnd.h", "platform/gdi/gdi.h", "platform/registry/registry.h")
        self.write("platform/qt/test_driver/driver.cpp", "platform/qt/qt_window.h", "platform/shell/shell.h")
        self.write("app/main.cpp", "platform/qt/window_system.h")  # the programs may include anything
        self.write("image/picture_read.cpp", "image/picture.h", "formats/picture_decoder.h", "platform/resources/resource.h")
        self.write("platform/gdi/load_image.cpp", "image/picture_bmp_file.h")
        self.write("image/dib.h", "image/picture.h", "platform/framework/cdc.h")  # the window's side of image/
        uses = {}
        self.assertEqual(check.faults(self.root, uses), [])
        self.assertEqual(uses["platform/framework"], {"platform/gdi", "platform/registry"})
        self.assertEqual(check.main(["check", str(self.root)]), 0)

    def test_every_upward_include_is_named(self):
        cases = [
            ("platform/gdi/draw_icon.cpp", "platform/framework/icon.h"),
            ("platform/registry/registry.cpp", "platform/shell/web_page_handler.h"),
            ("platform/framework/cwnd.cpp", "platform/qt/qt_window.h"),
            ("platform/base/heap_block.h", "pixels/pixel.h"),
            ("pixels/bmp_decode.cpp", "formats/picture_decoder.h"),
            ("formats/png_decoder.cpp", "platform/gdi/gdi.h"),
            ("platform/shell/shell.cpp", "app/open_url.h"),
            ("platform/framework/cdc.cpp", "image/dib.h"),
            ("image/picture_write.cpp", "platform/framework/cfile.h"),
            ("image/picture.h", "image/dib.h"),
            ("platform/resources/resource.cpp", "image/picture.h"),
        ]
        for source, included in cases:
            self.write(source, included)
        found = check.faults(self.root)
        self.assertEqual(len(found), len(cases), found)
        for (source, included), line in zip(sorted(cases), found):
            self.assertTrue(line.startswith(f"{source}: includes {included}"), line)
        self.assertEqual(check.main(["check", str(self.root)]), 1)

    def test_the_seam_is_below_everything_and_alone_includes_the_systems_headers(self):
        self.write("platform/base/basic_types.h")
        self.write("os/file.h", "<cstdint>", "<system_error>")
        self.write("os/posix/file.cpp", "os/file.h", "<fcntl.h>", "<sys/stat.h>", "<unistd.h>")
        self.write("platform/base/save_temporary.cpp", "os/file.h", "<string>")
        self.write("pixels/cache.cpp", "os/memory.h", "<thread>")
        self.write("app/being_moved.cpp", "<sys/wait.h>")  # a file still to move onto the seam, once listed
        self.write("tests/os/os_test.cpp", "<sched.h>")    # tests keep theirs
        self.write("bench/bench.cpp", "<unistd.h>")
        with unittest.mock.patch.object(check, "POSIX_CALLERS_LEFT", {"app/being_moved.cpp"}):
            self.assertEqual(check.faults(self.root), [])
        self.assertEqual(len(check.faults(self.root)), 1, "unlisted, the same file is a fault")

    def test_every_header_of_the_systems_outside_the_seam_is_named(self):
        self.write("os/posix/file.cpp")
        cases = [
            ("os/file.h", "fcntl.h"),
            ("platform/base/page_memory.h", "sys/mman.h"),
            ("platform/shell/process.cpp", "spawn.h"),
            ("pixels/cache.cpp", "pthread.h"),
            ("formats/modules.cpp", "dlfcn.h"),
            ("wine/windows_path.cpp", "dirent.h"),
            ("image/dib_read.cpp", "unistd.h"),
            ("app/open_url.cpp", "signal.h"),
            ("app/game_folder.cpp", "pwd.h"),
        ]
        for source, header in cases:
            self.write(source, f"<{header}>", "<string>")
        found = check.faults(self.root)
        self.assertEqual(len(found), len(cases), found)
        for (source, header), line in zip(sorted(cases), found):
            self.assertTrue(line.startswith(f"{source}: includes <{header}>"), line)

    def test_the_seam_includes_nothing_of_the_programs(self):
        self.write("platform/base/heap_block.h")
        self.write("os/posix/memory.cpp", "platform/base/heap_block.h")
        found = check.faults(self.root)
        self.assertEqual(len(found), 1, found)
        self.assertIn("platform/base is above os", found[0])

    def test_a_tree_without_platform_cannot_be_checked(self):
        self.assertEqual(check.main(["check", str(self.root)]), 2)


if __name__ == "__main__":
    unittest.main()
