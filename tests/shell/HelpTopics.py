#!/usr/bin/env python3
"""Every help topic the program names has its page, and every link of the help pages leads somewhere.

Usage: HelpTopics.py SOURCE_ROOT

Scans the program's sources for quoted topic names ("Name.html", "Name.htm", optionally with "#place"), maps each
through the stored-topic table of tools/common/Help.cpp, and names every topic whose page is missing from shell/help. Then
reads every page of shell/help and names every local link (href or src) whose file, or whose "#place" inside it,
is not there. Exits 1 naming every fault, 0 when there is none.
"""
import html.parser
import os
import re
import sys

SOURCE_FOLDERS = ["platform", "sdk", "engine", "plugins", "formats", "effects", "display", "components", "pages",
                  "playback", "visuals", "tools", "shell"]
SOURCE_ENDINGS = (".cpp", ".h")
# A quoted text that is a topic name: no spaces, no folders, no scheme.
TOPIC = re.compile(r'"([A-Za-z0-9_.\-]+\.html?)(?:#[^"\s]*)?"')
STORED = re.compile(r'\{\s*"([^"]+)"\s*,\s*"([^"]+)"\s*\}')


def stored_topics(root):
    """The topic -> file table of tools/common/Help.cpp."""
    with open(os.path.join(root, "tools", "common", "Help.cpp"), encoding="utf-8") as f:
        text = f.read()
    start = text.find("kStoredTopics[]")
    if start < 0:
        return {}
    block = text[start:text.find("};", start)]
    return dict(STORED.findall(block))


def named_topics(root):
    """Topic name -> the first source file that names it."""
    topics = {}
    for folder in SOURCE_FOLDERS:
        for here, _, files in os.walk(os.path.join(root, folder)):
            for name in sorted(files):
                if not name.endswith(SOURCE_ENDINGS):
                    continue
                path = os.path.join(here, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    for topic in TOPIC.findall(f.read()):
                        topics.setdefault(topic, os.path.relpath(path, root))
    return topics


class PageReader(html.parser.HTMLParser):
    """Collects a page's local links and the places (id and name) it offers."""

    def __init__(self):
        super().__init__()
        self.links = []
        self.places = set()

    def handle_starttag(self, tag, attrs):
        for key, value in attrs:
            if value is None:
                continue
            if key in ("href", "src"):
                self.links.append(value)
            elif key == "id" or (tag == "a" and key == "name"):
                self.places.add(value)


def read_page(path):
    reader = PageReader()
    with open(path, encoding="utf-8") as f:
        reader.feed(f.read())
    return reader


def link_faults(help_folder):
    pages = {}
    for name in sorted(os.listdir(help_folder)):
        if name.endswith((".html", ".htm")):
            pages[name] = read_page(os.path.join(help_folder, name))
    faults = []
    for name, page in pages.items():
        for link in page.links:
            if re.match(r"^(https?|mailto):", link, re.IGNORECASE):
                continue
            target, _, place = link.partition("#")
            target_name = target or name
            target_path = os.path.normpath(os.path.join(help_folder, target_name))
            if not os.path.isfile(target_path):
                faults.append(f"{name}: link \"{link}\" leads to no file")
            elif place and target_name in pages and place not in pages[target_name].places:
                faults.append(f"{name}: link \"{link}\" leads to no place \"{place}\" in {target_name}")
    return faults


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    root = sys.argv[1]
    help_folder = os.path.join(root, "shell", "help")
    stored = stored_topics(root)
    faults = []
    # The stored file names of the table are checked below, once.
    topics = {t: s for t, s in named_topics(root).items() if t not in stored.values()}
    if not topics:
        faults.append("no topic names found in the sources")
    for topic, source in sorted(topics.items()):
        if not os.path.isfile(os.path.join(help_folder, stored.get(topic, topic))):
            faults.append(f"topic {topic} (named in {source}) has no page in shell/help")
    for topic, file in sorted(stored.items()):
        if not os.path.isfile(os.path.join(help_folder, file)):
            faults.append(f"stored topic {topic} has no file {file} in shell/help")
    faults += link_faults(help_folder)
    for fault in faults:
        print(fault)
    print(f"{len(topics)} topics named, {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
