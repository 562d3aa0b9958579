"""The client's cache of the last drawable and GC is kept by one unit: no
source file of the server outside dix/lookup_cache.{h,cc} names the cache
record or its member of the client record (the record is declared in
includes/client_records.h), so every lookup through the cache and every flush
of it goes through that unit's procedures."""

import os
import re
import sys
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
OWNERS = {"xserver/dix/lookup_cache.h", "xserver/dix/lookup_cache.cc", "includes/client_records.h"}
# The record, the client's member, and the names the fields had before they
# were gathered into the record.
NAMES = re.compile(r"\b(LookupCache|lookupCache|lastDrawable|lastDrawableID|lastGC|lastGCID)\b")


def server_sources():
    for top in ("includes", "xserver"):
        for folder, dirs, files in os.walk(os.path.join(ROOT, top)):
            dirs.sort()
            for name in sorted(files):
                if name.endswith((".cc", ".h", ".c")):
                    yield os.path.relpath(os.path.join(folder, name), ROOT)


class LookupCacheUnit(unittest.TestCase):

    def test_only_the_cache_unit_touches_the_cache_fields(self):
        offenders = []
        for path in server_sources():
            if path in OWNERS:
                continue
            with open(os.path.join(ROOT, path), errors="replace") as f:
                for number, line in enumerate(f, 1):
                    if NAMES.search(line):
                        offenders.append("%s:%d: %s" % (path, number, line.strip()))
        self.assertEqual(offenders, [], "the cache is touched outside its unit:\n" + "\n".join(offenders))

    def test_the_owners_exist(self):
        for path in OWNERS:
            with self.subTest(path=path):
                self.assertTrue(os.path.isfile(os.path.join(ROOT, path)))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
