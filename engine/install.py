#!/usr/bin/env python3
"""The demo install engine: builds Varnhold.app from the player's game files.

Usage:
  install.py COMMAND --root ROOT [--json] [--runtime DIR --tools DIR]
             [--app-dir DIR] [--bundle-id ID]
             [--game PACKAGE... --keys FILE | --from FOLDER]

Commands: install, repair, check, revert. See README.md beside this file for
the package convention, the files it writes and the events it reports.
Python 3 standard library only.
"""

# A stop may come while the interpreter is still importing: the handlers go in
# before anything else, and the run looks at what they caught once it starts.
import signal

STOP_SIGNALS = []


def _on_stop(number, _frame):
    STOP_SIGNALS.append(number)


for _number in (signal.SIGINT, signal.SIGTERM):
    signal.signal(_number, _on_stop)

import argparse
import ctypes
import ctypes.util
import errno
import fcntl
import hashlib
import json
import os
import plistlib
import shutil
import struct
import sys
import time
import traceback

GAME_DIR = os.path.join("data", "switch", "3.4.95035", "Update")
APP_NAME = "Varnhold.app"
EXECUTABLE = "Varnhold"
DEFAULT_BUNDLE_ID = "org.varnhold.game"
REQUIRED = ["ExeFS/main", "ExeFS/sdk", "ExeFS/subsdk0", "RomFS/data/build_manifest.psv"]
GAME_TITLES = (0x0100491837262000, 0x0100491837262800)
DLC_PREFIX = 0x0100491837263000 >> 12
RECORD = ".extracted.json"

# (step, relative weight): a step lasts weight x VH_ENGINE_STEP_DELAY seconds.
STEPS = [("unpack", 3), ("product", 1), ("packs", 1), ("shaders", 2), ("c1", 1),
         ("overlay", 1), ("tables", 1), ("app", 1), ("warm", 2)]
UNITS = 10

GAME_PROGRAM = """#!/bin/sh
# Varnhold (demo build): stays up until it is asked to quit.
#   VH_DEMO_GAME_RECORD=FILE      write the VH_* environment to FILE at start,
#                                 one NAME=value a line, sorted, all at once
#   VH_DEMO_GAME_IGNORE_TERM=1    stay up on SIGTERM (a game that will not quit)
if [ -n "${VH_DEMO_GAME_RECORD:-}" ]; then
  part="$VH_DEMO_GAME_RECORD.$$.part"
  { env | grep '^VH_' | LC_ALL=C sort; } > "$part" && mv -f "$part" "$VH_DEMO_GAME_RECORD"
fi
if [ "${VH_DEMO_GAME_IGNORE_TERM:-}" = 1 ]; then
  trap 'echo "Varnhold: asked to quit, staying up"' TERM
else
  trap 'echo "Varnhold: quitting"; exit 0' TERM
fi
trap 'echo "Varnhold: quitting"; exit 0' INT
echo "Varnhold: running (pid $$)"
while :; do
  sleep 1 &
  wait $!
done
"""


def wire_text(text):
    """Text that JSON can carry: bytes of a file name that are not UTF-8 (which
    Python keeps as lone surrogates) become U+FFFD, as a strict reader needs."""
    try:
        raw = text.encode("utf-8", "surrogateescape")
    except UnicodeEncodeError:
        raw = text.encode("utf-8", "replace")
    return raw.decode("utf-8", "replace")


def wire_event(event):
    return {k: wire_text(v) if isinstance(v, str) else v for k, v in event.items()}


def write_stream(stream, text):
    """Writes to standard output or error. A launcher that went away (killed,
    so its end of the pipe closed) leaves nobody to read them: the run goes
    on, and ends as a stop tells it to, with its log and its records."""
    try:
        stream.write(text)
        stream.flush()
    except OSError:
        null = os.open(os.devnull, os.O_WRONLY)
        os.dup2(null, stream.fileno())
        os.close(null)


def event_line(event, as_json):
    if as_json:
        return json.dumps(event, ensure_ascii=False)
    return " ".join(f"{k}={v}" for k, v in event.items())


class Failure(Exception):
    """Ends the run with an "error" event."""

    def __init__(self, code, msg, status=1):
        super().__init__(msg)
        self.code, self.msg, self.status = code, msg, status


class Stopped(Exception):
    pass


class Run:
    def __init__(self, args):
        self.args = args
        self.root = os.path.abspath(args.root)
        self.build = os.path.join(self.root, "build")
        self.game = os.path.join(self.root, GAME_DIR)
        self.delay = float(os.environ.get("VH_ENGINE_STEP_DELAY", "0.4") or 0)
        os.makedirs(os.path.join(self.root, "logs"), exist_ok=True)
        os.makedirs(self.build, exist_ok=True)
        stamp = time.strftime("%Y%m%d-%H%M%S", time.gmtime())
        self.log_path = os.path.join(self.root, "logs", f"install-{args.command}-{stamp}-{os.getpid()}.log")
        self.log = open(self.log_path, "a", encoding="utf-8")

    # --- reporting -------------------------------------------------------
    def emit(self, **event):
        event = wire_event(event)
        self.note(json.dumps(event))
        write_stream(sys.stdout, event_line(event, self.args.json) + "\n")

    def note(self, text):
        # The log is kept as long as it can be; a log on a full disk must not
        # cost the launcher the event that says why the run ended.
        if self.log is None:
            return
        try:
            self.log.write(time.strftime("%H:%M:%S ") + wire_text(text) + "\n")
            self.log.flush()
        except OSError as e:
            log, self.log = self.log, None
            write_stream(sys.stderr, f"install.py: the log stopped: {e}\n")
            try:
                log.close()
            except OSError:
                pass

    def say(self, text):
        # The log first: it is what stays when nobody reads the streams.
        self.note(text)
        write_stream(sys.stderr, f"install.py: {text}\n")

    # --- signals and pacing ----------------------------------------------
    @property
    def stop_signal(self):
        return STOP_SIGNALS[0] if STOP_SIGNALS else None

    def checkpoint(self):
        if self.stop_signal is not None:
            raise Stopped()

    def pace(self, weight, done, total):
        """Sleeps this unit's share of the step, waking for a stop."""
        end = time.monotonic() + self.delay * weight / max(total, 1)
        while True:
            self.checkpoint()
            left = end - time.monotonic()
            if left <= 0:
                break
            time.sleep(min(left, 0.02))

    # --- progress records ------------------------------------------------
    def load_json(self, path, default):
        try:
            with open(path, encoding="utf-8") as f:
                value = json.load(f)
            return value if isinstance(value, type(default)) else default
        except (OSError, ValueError):
            return default

    def save_json(self, path, value):
        tmp = path + ".tmp"
        with open(tmp, "w", encoding="utf-8") as f:
            json.dump(value, f, indent=2, sort_keys=True)
            f.write("\n")
            f.flush()
            os.fsync(f.fileno())
        os.replace(tmp, path)

    def steps_path(self):
        return os.path.join(self.build, "steps.json")


def digest(*parts):
    h = hashlib.sha256()
    for part in parts:
        # A path keeps its bytes as they are, UTF-8 or not.
        h.update(str(part).encode("utf-8", "surrogateescape"))
        h.update(b"\0")
    return h.hexdigest()


def file_sha256(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            h.update(chunk)
    return h.hexdigest()


def source_fingerprint(paths):
    """What identifies the given input without reading it: paths, sizes, times."""
    parts = []
    for path in paths:
        st = os.stat(path)
        parts.append(f"{os.path.abspath(path)}:{st.st_size}:{st.st_mtime_ns}")
    return digest(*parts)


# --- PFS0 packages -----------------------------------------------------------
def read_pfs0(path):
    """Returns [(name, offset, size)] with absolute data offsets, or raises Failure."""
    name = os.path.basename(path)
    damaged = lambda why: Failure("game_damaged", f"{name} is damaged or incomplete ({why})")
    try:
        size = os.path.getsize(path)
        with open(path, "rb") as f:
            head = f.read(0x104)
            if head[:4] != b"PFS0":
                if head[0x100:0x104] == b"HEAD":
                    raise Failure("unsupported", f"{name} is a game card image; this engine unpacks .nsp packages only")
                raise damaged("not a PFS0 package")
            if len(head) < 16:
                raise damaged("cut short")
            count, table = struct.unpack_from("<II", head, 4)
            if not (1 <= count <= 4095 and 1 <= table <= 0xFFFFF):
                raise damaged("table of contents")
            f.seek(16)
            toc = f.read(24 * count + table)
    except OSError as e:
        raise Failure("game_damaged", f"can't read {name}: {e.strerror}")
    if len(toc) != 24 * count + table:
        raise damaged("cut short")
    strings = toc[24 * count:]
    data_start = 16 + 24 * count + table
    entries = []
    for i in range(count):
        offset, length, name_at, _ = struct.unpack_from("<QQII", toc, 24 * i)
        end = strings.find(b"\0", name_at)
        if name_at >= len(strings) or end < 0:
            raise damaged("entry name")
        if data_start + offset + length > size:
            raise damaged("cut short")
        entries.append((strings[name_at:end].decode("utf-8", "replace"), data_start + offset, length))
    return entries


# No game file lies this deep; a package or folder that goes further is
# damaged, and walking it would only run out of stack or path length.
MAX_DEPTH = 64


def entry_target(entry):
    """"exefs/main" -> "ExeFS/main", "romfs/a/b" -> "RomFS/a/b"; None for others.
    Raises ValueError for a name that is unsafe, has an empty component
    ("exefs/", "romfs//a") or lies deeper than MAX_DEPTH."""
    top, slash, rest = entry.partition("/")
    folder = {"exefs": "ExeFS", "romfs": "RomFS"}.get(top)
    if folder is None or not slash:
        return None
    parts = rest.split("/")
    if len(parts) > MAX_DEPTH or any(p in ("", ".", "..") or "\\" in p for p in parts):
        raise ValueError(entry)
    return "/".join([folder] + parts)


def ticket_title(entry):
    if entry.lower().endswith(".tik") and len(entry) > 35:
        try:
            return int(entry[:16], 16)
        except ValueError:
            return None
    return None


# --- extracted files ---------------------------------------------------------
def tree_files(folder):
    """The regular files under ExeFS and RomFS, relative, in sorted walk order.
    Walks with a stack of its own (no recursion), and a tree deeper than
    MAX_DEPTH is damaged."""
    found = []
    for top in ("ExeFS", "RomFS"):
        pending = [(os.path.join(folder, top), 1)]
        while pending:
            path, depth = pending.pop()
            try:
                with os.scandir(path) as it:
                    entries = sorted(it, key=lambda e: e.name)
            except OSError:
                continue  # as os.walk: a folder that cannot be listed adds nothing
            subfolders = []
            for entry in entries:
                if entry.is_dir(follow_symlinks=False):
                    subfolders.append(entry.path)
                elif entry.is_file(follow_symlinks=False):
                    found.append(os.path.relpath(entry.path, folder).replace(os.sep, "/"))
            if subfolders and depth >= MAX_DEPTH:
                raise Failure("game_damaged",
                              f"the game files are nested deeper than {MAX_DEPTH} folders ({top})")
            # Reversed onto the stack, so they come off in name order.
            pending.extend((sub, depth + 1) for sub in reversed(subfolders))
    return found


def record_of(folder):
    return {rel: {"size": os.path.getsize(os.path.join(folder, rel)),
                  "sha256": file_sha256(os.path.join(folder, rel))} for rel in tree_files(folder)}


def damage(folder, record):
    """The first problem of the extracted files against their record, or None."""
    for rel in REQUIRED:
        if not os.path.isfile(os.path.join(folder, rel)):
            return f"{rel} is missing"
    # A record that cannot be read can vouch for nothing.
    if not isinstance(record, dict) or not all(
            isinstance(w, dict) and isinstance(w.get("size"), int) and isinstance(w.get("sha256"), str)
            for w in record.values()):
        return "the record of the extracted files is unreadable"
    for rel, want in sorted(record.items()):
        path = os.path.join(folder, rel)
        try:
            if os.path.getsize(path) != want["size"] or file_sha256(path) != want["sha256"]:
                return f"{rel} is damaged"
        except OSError:
            return f"{rel} is missing"
    return None


def remove_entry(path):
    """Removes a file, a link (never what it points to) or a whole folder."""
    if os.path.isdir(path) and not os.path.islink(path):
        shutil.rmtree(path)
    elif os.path.lexists(path):
        os.unlink(path)


def swap_paths(a, b):
    """Exchanges two paths in one step where the system can, else by renames."""
    libc = ctypes.CDLL(ctypes.util.find_library("c"), use_errno=True)
    renameat2 = getattr(libc, "renameat2", None)
    if renameat2 is not None:
        at_fdcwd, exchange = -100, 2
        if renameat2(at_fdcwd, os.fsencode(a), at_fdcwd, os.fsencode(b), exchange) == 0:
            return
        if ctypes.get_errno() not in (errno.EINVAL, errno.ENOSYS):
            raise OSError(ctypes.get_errno(), os.strerror(ctypes.get_errno()), a)
    tmp = a + ".swap"
    os.rename(a, tmp)
    os.rename(b, a)
    os.rename(tmp, b)


# --- the steps ---------------------------------------------------------------
class Install:
    def __init__(self, run):
        self.run = run
        self.args = run.args
        self.repair = self.args.command == "repair"
        self.done = run.load_json(run.steps_path(), {})
        self.keys = {}

    def step(self, name, weight, key, work, intact=lambda: True):
        run = self.run
        started = time.monotonic()
        kept = not (self.repair and name != "unpack")
        if kept and self.done.get(name) == key and intact():
            run.emit(event="step", step=name, state="kept", seconds=round(time.monotonic() - started, 3))
            return
        typical = round(run.delay * weight, 3)
        run.emit(**{"event": "step", "step": name, "state": "start", **({"typical_s": typical} if typical else {})})
        self.done.pop(name, None)
        run.save_json(run.steps_path(), self.done)
        work(weight)
        self.done[name] = key
        run.save_json(run.steps_path(), self.done)
        run.emit(event="step", step=name, state="done", seconds=round(time.monotonic() - started, 3))

    def units(self, name, weight, total=UNITS):
        for i in range(total):
            self.run.pace(weight, i, total)
            self.run.emit(event="progress", step=name, done=i + 1, total=total)

    def work_file(self, name):
        return os.path.join(self.run.build, "work", name + ".json")

    def simple(self, name, inputs):
        """A step whose product is a small file named by its key."""
        key = digest(name, *inputs)

        def work(weight):
            self.units(name, weight)
            os.makedirs(os.path.dirname(self.work_file(name)), exist_ok=True)
            self.run.save_json(self.work_file(name), {"key": key})

        self.step(name, dict(STEPS)[name], key, work,
                  lambda: self.run.load_json(self.work_file(name), {}).get("key") == key)
        return key

    # unpack: packages, a folder, or what is already extracted
    def unpack(self):
        run, args = self.run, self.args
        record_path = os.path.join(run.game, RECORD)
        record = run.load_json(record_path, {})
        if args.game is not None:
            paths = args.game
            source = "packages:" + source_fingerprint(paths + [args.keys])
        elif args.from_folder is not None:
            paths = [self.game_root(args.from_folder)]
            source = "folder:" + source_fingerprint([os.path.join(paths[0], r) for r in tree_files(paths[0])])
        else:
            paths, source = None, record.get("source")
            if not record or damage(run.game, record.get("files", {})):
                why = damage(run.game, record.get("files", {})) if record else "nothing is extracted yet"
                raise Failure("game_damaged", f"the extracted game files are damaged or incomplete: {why}")
        key = digest("unpack", source)

        def intact():
            return record.get("source") == source and damage(run.game, record.get("files", {})) is None

        def work(weight):
            if args.game is not None:
                self.read_keys(args.keys)
                self.extract_packages(paths, weight, source)
            else:
                self.copy_folder(paths[0], weight, source)

        if paths is None:
            run.emit(event="step", step="unpack", state="kept", seconds=0.0)
            self.done["unpack"] = key
        else:
            self.step("unpack", 3, key, work, intact)
        return run.load_json(record_path, {}).get("digest", "")

    def game_root(self, folder):
        for sub in ("", "Update", GAME_DIR):
            candidate = os.path.join(folder, sub)
            if os.path.isfile(os.path.join(candidate, "ExeFS", "main")):
                return candidate
        raise Failure("game_damaged", f"no ExeFS/main in {folder}")

    def read_keys(self, path):
        try:
            with open(path, "rb") as f:
                text = f.read(1 << 20).decode("utf-8", "replace")
        except OSError as e:
            raise Failure("keys", f"can't read the key file: {e.strerror}")
        names = {line.split("=", 1)[0].strip().lower() for line in text.splitlines() if "=" in line}
        if "header_key" not in names:
            raise Failure("keys", "the key file lacks header_key")
        self.run.say(f"key file: {len(names)} names (values are never logged)")

    def staging(self):
        part = self.run.game + ".part"
        shutil.rmtree(part, ignore_errors=True)
        os.makedirs(part)
        return part

    def finish_extract(self, part, source, weight):
        missing = [rel for rel in REQUIRED if not os.path.isfile(os.path.join(part, rel))]
        if missing:
            shutil.rmtree(part, ignore_errors=True)
            raise Failure("game_damaged", f"the game files are incomplete: {missing[0]} is missing")
        files = record_of(part)
        self.run.save_json(os.path.join(part, RECORD),
                           {"source": source, "files": files, "digest": digest(json.dumps(files, sort_keys=True))})
        shutil.rmtree(self.run.game, ignore_errors=True)
        os.makedirs(os.path.dirname(self.run.game), exist_ok=True)
        os.rename(part, self.run.game)

    def extract_packages(self, paths, weight, source):
        run = self.run
        listing = []
        for path in paths:
            entries = read_pfs0(path)
            for name, _, _ in entries:
                title = ticket_title(name)
                if title is not None and title not in GAME_TITLES and title >> 12 != DLC_PREFIX:
                    raise Failure("wrong_game", f"{os.path.basename(path)} belongs to another game (title {title:016X})")
            for name, offset, length in entries:
                try:
                    target = entry_target(name)
                except ValueError:
                    raise Failure("game_damaged", f"{os.path.basename(path)} holds an unsafe file name")
                if target:
                    listing.append((path, target, offset, length))
        run.say(f"unpacking {len(listing)} files from {len(paths)} packages")
        part = self.staging()
        for i, (path, target, offset, length) in enumerate(listing):
            out = os.path.join(part, *target.split("/"))
            os.makedirs(os.path.dirname(out), exist_ok=True)
            with open(path, "rb") as src, open(out, "wb") as dst:
                src.seek(offset)
                left = length
                while left:
                    chunk = src.read(min(left, 1 << 20))
                    if not chunk:
                        raise Failure("game_damaged", f"{os.path.basename(path)} is cut short")
                    dst.write(chunk)
                    left -= len(chunk)
            run.pace(weight, i, len(listing))
            run.emit(event="progress", step="unpack", done=i + 1, total=len(listing))
        self.finish_extract(part, source, weight)

    def copy_folder(self, folder, weight, source):
        run = self.run
        files = tree_files(folder)
        part = self.staging()
        for i, rel in enumerate(files):
            out = os.path.join(part, *rel.split("/"))
            os.makedirs(os.path.dirname(out), exist_ok=True)
            shutil.copyfile(os.path.join(folder, rel), out)
            run.pace(weight, i, len(files))
            run.emit(event="progress", step="unpack", done=i + 1, total=len(files))
        self.finish_extract(part, source, weight)

    # app: the bundle, the kept previous app and the state file
    def runtime_manifest(self):
        path = os.path.join(self.args.runtime or "", "manifest.json")
        manifest = self.run.load_json(path, {})
        if not isinstance(manifest.get("version"), str) or not isinstance(manifest.get("build"), int):
            raise Failure("runtime", "the runtime pack's manifest.json is missing or unreadable")
        return manifest

    # The app is assembled in build/app.part by "app" and put in place only
    # at the end of "warm", the last step: a run stopped or killed before
    # that leaves the installed app and the state file as they were, so the
    # build it was making never counts as installed, and the next run picks
    # the assembled app up and finishes.
    def staged_app(self):
        return os.path.join(self.run.build, "app.part", APP_NAME)

    def app_target(self):
        return os.path.join(os.path.abspath(self.args.app_dir), APP_NAME)

    def placed(self, key):
        target = self.app_target()
        return (read_info(target).get("VHBuildKey") == key
                and self.run.load_json(self.state_path(), {}).get("app") == target)

    def app(self, chain):
        run, args = self.run, self.args
        manifest = self.runtime_manifest()
        bundle_id = args.bundle_id or DEFAULT_BUNDLE_ID
        target = self.app_target()
        key = digest("app", chain, manifest["version"], manifest["build"], bundle_id, target)

        def intact():
            return read_info(self.staged_app()).get("VHBuildKey") == key or self.placed(key)

        def work(weight):
            self.units("app", weight, 4)
            part = self.staged_app()
            shutil.rmtree(os.path.dirname(part), ignore_errors=True)
            write_app(part, {
                "CFBundleIdentifier": bundle_id,
                "CFBundleName": "Varnhold",
                "CFBundleExecutable": EXECUTABLE,
                "CFBundlePackageType": "APPL",
                "CFBundleShortVersionString": manifest["version"],
                "CFBundleVersion": str(manifest["build"]),
                "VHLauncherManaged": True,
                "VHBuildKey": key,
                "VHRuntimePack": os.path.abspath(args.runtime),
                "VHToolsPack": os.path.abspath(args.tools),
            }, run.game, os.path.abspath(args.runtime))

        self.step("app", 1, key, work, intact)
        return key

    def warm(self, app_key):
        """The last step; it ends by putting the assembled app in place."""
        run, args = self.run, self.args
        manifest = self.runtime_manifest()
        key = digest("warm", app_key)

        def intact():
            return run.load_json(self.work_file("warm"), {}).get("key") == key and self.placed(app_key)

        def work(weight):
            self.units("warm", weight)
            os.makedirs(os.path.dirname(self.work_file("warm")), exist_ok=True)
            run.save_json(self.work_file("warm"), {"key": key})
            target = self.app_target()
            staged = self.staged_app()
            if read_info(staged).get("VHBuildKey") == app_key:
                self.place(staged, target)
            elif read_info(target).get("VHBuildKey") != app_key:
                raise Failure("io", f"the assembled app is missing: {staged}")
            shutil.rmtree(os.path.dirname(staged), ignore_errors=True)
            state = run.load_json(self.state_path(), {})
            state.update({"packs": {"runtime": os.path.abspath(args.runtime), "tools": os.path.abspath(args.tools)},
                          "app": target, "bundle_id": args.bundle_id or DEFAULT_BUNDLE_ID})
            # Going back from a build stays on record only while an older build is installed.
            if isinstance(state.get("reverted_from"), int) and state["reverted_from"] <= manifest["build"]:
                del state["reverted_from"]
            run.save_json(self.state_path(), state)
            run.emit(event="app", app=target)

        self.step("warm", dict(STEPS)["warm"], key, work, intact)

    def place(self, part, target):
        """Moves the new app into place; an install keeps the one it replaces."""
        previous = os.path.join(self.run.build, "previous.noindex", APP_NAME)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        if os.path.lexists(target):
            if self.repair:
                remove_entry(target)
            else:
                # Whatever lies where the previous app belongs (a file, a
                # link, an older app) gives way: an unusable one is none.
                remove_entry(previous)
                if not os.path.isdir(os.path.dirname(previous)):
                    remove_entry(os.path.dirname(previous))
                    os.makedirs(os.path.dirname(previous))
                os.rename(target, previous)
        os.rename(part, target)

    def state_path(self):
        return os.path.join(self.run.build, "state.json")

    def execute(self):
        run = self.run
        if not self.args.runtime or not self.args.tools or not self.args.app_dir:
            raise Failure("usage", f"{self.args.command} needs --runtime, --tools and --app-dir", 2)
        manifest = self.runtime_manifest()
        # Every product depends on the runtime pack that made it.
        runtime = digest(os.path.abspath(self.args.runtime), manifest["version"], manifest["build"])
        extracted = self.unpack()
        product = self.simple("product", [extracted, runtime])
        packs = self.simple("packs", [product, runtime])
        shaders = self.simple("shaders", [packs])
        c1 = self.simple("c1", [shaders])
        overlay = self.simple("overlay", [c1, runtime])
        tables = self.simple("tables", [extracted, runtime])
        app = self.app(digest(overlay, tables))
        self.warm(app)
        run.say("install finished")


def read_info(app):
    try:
        with open(os.path.join(app, "Contents", "Info.plist"), "rb") as f:
            info = plistlib.load(f)
        return info if isinstance(info, dict) else {}
    except (OSError, plistlib.InvalidFileException, ValueError):
        return {}


def is_elf_program(path):
    try:
        with open(path, "rb") as f:
            return f.read(4) == b"\x7fELF"
    except OSError:
        return False


def write_app(app, info, game, runtime=None):
    """Lays out the app; its program is the runtime pack's game host when the
    pack carries a real one, else the shell stand-in."""
    contents = os.path.join(app, "Contents")
    os.makedirs(os.path.join(contents, "MacOS"))
    with open(os.path.join(contents, "Info.plist"), "wb") as f:
        plistlib.dump(info, f, fmt=plistlib.FMT_XML)
    program = os.path.join(contents, "MacOS", EXECUTABLE)
    host = os.path.join(runtime, "host", "Thornhost") if runtime else None
    if host and is_elf_program(host):
        shutil.copyfile(host, program)
    else:
        with open(program, "w", encoding="utf-8") as f:
            f.write(GAME_PROGRAM)
    os.chmod(program, 0o755)
    resources = os.path.join(contents, "Resources", "game")
    for top in ("ExeFS", "RomFS"):
        shutil.copytree(os.path.join(game, top), os.path.join(resources, top))


def revert(run):
    args = run.args
    if not args.app_dir:
        raise Failure("usage", "revert needs --app-dir", 2)
    state_path = os.path.join(run.build, "state.json")
    state = run.load_json(state_path, {})
    current = state.get("app") if isinstance(state.get("app"), str) else os.path.join(os.path.abspath(args.app_dir), APP_NAME)
    previous = os.path.join(run.build, "previous.noindex", APP_NAME)
    if not os.path.isdir(previous):
        raise Failure("no_previous", "there is no previous version to go back to")
    if not os.path.isdir(current):
        raise Failure("no_app", f"there is no installed app at {current}")
    going_from = read_info(current).get("CFBundleVersion")
    swap_paths(current, previous)
    info = read_info(current)
    state["app"] = current
    if isinstance(info.get("VHRuntimePack"), str) and isinstance(info.get("VHToolsPack"), str):
        state["packs"] = {"runtime": info["VHRuntimePack"], "tools": info["VHToolsPack"]}
    if isinstance(info.get("CFBundleIdentifier"), str):
        state["bundle_id"] = info["CFBundleIdentifier"]
    try:
        state["reverted_from"] = int(going_from)
    except (TypeError, ValueError):
        state.pop("reverted_from", None)
    run.save_json(state_path, state)
    # The app steps' record no longer describes what is installed.
    steps = run.load_json(run.steps_path(), {})
    for name in ("app", "warm"):
        steps.pop(name, None)
    run.save_json(run.steps_path(), steps)
    run.say(f"went back from build {going_from} to {info.get('CFBundleVersion')}")
    run.emit(event="revert", app=current, msg=f"back to {info.get('CFBundleShortVersionString', 'the previous version')}")


def check(run):
    record = run.load_json(os.path.join(run.game, RECORD), {})
    why = damage(run.game, record.get("files", {})) if record else "nothing is extracted yet"
    if why:
        raise Failure("game_damaged", f"the extracted game files are damaged or incomplete: {why}")
    run.emit(event="check", msg="the extracted game files are intact")


COMMANDS = ("install", "repair", "check", "revert")


class UsageError(Exception):
    pass


class Parser(argparse.ArgumentParser):
    def error(self, message):
        # An "error" event instead of argparse's exit, so the launcher learns why.
        raise UsageError(message)


def parse_args(argv):
    p = Parser(prog="install.py", add_help=True)
    p.add_argument("command")
    p.add_argument("--root", required=True)
    p.add_argument("--json", action="store_true")
    p.add_argument("--runtime")
    p.add_argument("--tools")
    p.add_argument("--app-dir")
    p.add_argument("--bundle-id")
    p.add_argument("--game", nargs="*")
    p.add_argument("--keys")
    p.add_argument("--from", dest="from_folder")
    args = p.parse_args(argv)
    if (args.game is None) != (args.keys is None):
        p.error("--game and --keys go together")
    if args.game is not None and args.from_folder is not None:
        p.error("--game and --from exclude each other")
    try:
        args.command.encode("utf-8")
    except UnicodeEncodeError:
        p.error(f"the command {wire_text(args.command)!r} is not UTF-8")
    if args.command not in COMMANDS:
        p.error(f"unknown command {args.command!r} (commands: {', '.join(COMMANDS)})")
    if args.command in ("install", "repair") and not (args.runtime and args.tools and args.app_dir):
        p.error(f"{args.command} needs --runtime, --tools and --app-dir")
    if args.command == "revert" and not args.app_dir:
        p.error("revert needs --app-dir")
    return args


def fail_early(as_json, code, msg):
    """Reports a failure that comes before the run has its folders and log."""
    msg = wire_text(msg)
    print(f"install.py: error ({code}): {msg}", file=sys.stderr, flush=True)
    sys.stdout.write(event_line({"event": "error", "code": code, "msg": msg}, as_json) + "\n")
    sys.stdout.flush()


def main(argv):
    try:
        args = parse_args(argv)
    except UsageError as e:
        # Nothing is created for a command line that does not parse.
        fail_early("--json" in argv, "usage", str(e))
        return 2
    try:
        run = Run(args)
    except OSError as e:
        fail_early(args.json, "io", f"can't prepare the launcher folder: {e.strerror or e}: {e.filename or args.root}")
        return 1
    except ValueError:
        fail_early(args.json, "usage", "VH_ENGINE_STEP_DELAY is not a number")
        return 2
    run.emit(event="begin", msg=args.command, log=run.log_path)
    try:
        run.checkpoint()  # a stop that came while starting up
        lock = open(os.path.join(run.build, ".engine.lock"), "a+")
        try:
            # Held until this process ends, however it ends.
            fcntl.flock(lock.fileno(), fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError:
            raise Failure("busy", "another install is running for these game files", 3)
        if args.command in ("install", "repair"):
            Install(run).execute()
        elif args.command == "revert":
            revert(run)
        else:
            check(run)
    except Stopped:
        name = signal.Signals(run.stop_signal).name
        run.say(f"stopped by {name}; run the same command again to continue")
        run.emit(event="error", code="interrupted", msg="stopped on request", log=run.log_path)
        return 128 + run.stop_signal
    except Failure as failure:
        run.say(f"error ({failure.code}): {failure.msg}")
        run.emit(event="error", code=failure.code, msg=failure.msg, log=run.log_path)
        return failure.status
    except OSError as e:
        run.say(f"file error: {e}")
        run.emit(event="error", code="io", msg=f"{e.strerror or e}: {e.filename or ''}".rstrip(": "),
                 log=run.log_path)
        return 1
    except Exception as e:
        # Whatever went wrong, the launcher learns of it as an error event.
        traceback.print_exc(file=sys.stderr)
        run.note(traceback.format_exc())
        run.emit(event="error", code="internal", msg=f"internal error: {e!r}", log=run.log_path)
        return 1
    run.emit(event="finished", log=run.log_path)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
