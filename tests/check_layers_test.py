#!/usr/bin/env python3
"""The layering check against a small fake tree: the includes it must let through and the ones
it must report."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_layers  # noqa: E402

# The headers of the fake tree; every case adds one file that includes one of them.
TREE = [
    "src/util/text_utils.h", "src/util/errors.h", "src/base/run_context.h", "src/cli/publish.h",
    "src/release/manifest.h", "src/source/source.h",
    "src/console/report.h", "src/engine/item.h", "src/script/options.h", "src/machine/plan.h",
    "src/actions/file_action.h", "src/run/driver.h",
    "src/platform/files.h", "src/platform/paths.h", "src/platform/ini_file_posix.h",
    "src/platform/common/name_match.h", "src/platform/win32/handles.h",
    "src/platform/posix/files_posix.h", "src/platform/standin/case_path_standin.h",
    "tests/unit/temp_folder.h",
]

# (including file, include line, reported)
CASES = [
    ("src/kestrun.cpp", "cli/publish.h", False),
    ("src/cli/publish.cpp", "run/driver.h", False),
    ("src/run/driver.cpp", "source/source.h", False),
    ("src/source/source.cpp", "release/manifest.h", False),
    ("src/release/manifest.cpp", "machine/plan.h", False),
    ("src/release/manifest.cpp", "util/text_utils.h", False),
    ("src/run/driver.cpp", "actions/file_action.h", False),
    ("src/actions/file_action.cpp", "machine/plan.h", False),
    ("src/console/report.cpp", "base/run_context.h", False),
    ("src/actions/file_action.cpp", "platform/files.h", False),
    ("src/platform/common/name_match.cpp", "name_match.h", False),
    ("src/platform/common/folder_listing_common.cpp", "util/text_utils.h", False),
    ("src/platform/errors.h", "util/errors.h", False),
    ("src/platform/win32/files_win32.cpp", "name_match.h", False),
    ("src/platform/standin/dir_search_standin.cpp", "files_posix.h", False),
    ("src/platform/standin/dir_search_standin.cpp", "case_path_standin.h", False),
    ("src/platform/files_test.cpp", "temp_folder.h", False),
    # Up the layers.
    ("src/machine/plan.cpp", "actions/file_action.h", True),
    ("src/engine/item.cpp", "script/options.h", True),
    ("src/machine/plan.cpp", "script/options.h", True),
    ("src/machine/plan.cpp", "release/manifest.h", True),
    ("src/release/manifest.cpp", "source/source.h", True),
    ("src/run/driver.cpp", "cli/publish.h", True),
    ("src/base/run_context.cpp", "console/report.h", True),
    ("src/util/text_utils.cpp", "platform/paths.h", True),
    ("src/platform/common/registry_common.cpp", "base/run_context.h", True),
    ("src/util/text_utils.h", "base/run_context.h", True),
    ("src/platform/posix/files_posix.cpp", "case_path_standin.h", True),
    ("src/platform/profile_posix.cpp", "case_path_standin.h", True),
    # Into a private header.
    ("src/actions/plan_machine.cpp", "name_match.h", True),
    ("src/actions/plan_machine.cpp", "platform/common/name_match.h", True),
    ("src/actions/file_action_test.cpp", "platform/posix/files_posix.h", True),
    ("src/platform/files_test.cpp", "files_posix.h", True),
    ("src/platform/common/registry_common.cpp", "case_path_standin.h", True),
    ("src/platform/win32/files_win32.cpp", "files_posix.h", True),
    ("src/platform/posix/files_posix.cpp", "handles.h", True),
    # Test helpers outside the tests, and headers that do not exist.
    ("src/run/driver.cpp", "temp_folder.h", True),
    ("src/run/driver.cpp", "run/missing.h", True),
]


class CheckLayersTest(unittest.TestCase):
    def test_cases(self):
        for including, target, reported in CASES:
            with self.subTest(including=including, target=target), tempfile.TemporaryDirectory() as root:
                for header in TREE:
                    os.makedirs(os.path.join(root, os.path.dirname(header)), exist_ok=True)
                    open(os.path.join(root, header), "w").close()
                path = os.path.join(root, including)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "a") as f:
                    f.write('#include <string>\n\n#include "%s"\n' % target)
                faults = check_layers.check(root)
                self.assertEqual(bool(faults), reported, faults)
                if reported:
                    self.assertIn("%s:3:" % including, faults[0])


if __name__ == "__main__":
    unittest.main()
