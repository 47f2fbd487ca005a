#!/usr/bin/env python3
"""Reads the #include lines of the tree and fails on one the layers do not allow.

Libraries call only downward: platform <- service <- audio, msn <- shell, and
the update fetcher over platform alone. Inside shell/ the rooms call downward
too: the kit (controls/, web/) below everything with a window, the start
(app/) above everything, and a page reaching another page only through the
page plumbing of shell/pages/. Each offending file and include is printed with
the rule it breaks.

The windows take the session (agent, user, folders, stores) from what they
are given; only the start and the one file that fills the windows' session
name its globals. A use of one of them elsewhere in shell/ is printed with its
file and line.

  check_includes.py [ROOT]      checks the tree at ROOT (default: the tree
                                this script stands in)
  check_includes.py --self-test checks the rules against a table of arrows
                                and of lines naming the session's globals
"""
import os
import re
import sys

# What each core folder may include besides itself. None of them includes
# shell/; the messaging library stands beside service/, not on it.
CORE_MAY_INCLUDE = {
    "platform": set(),
    "service": {"platform"},
    "audio": {"platform", "service"},
    "msn": {"platform"},
    "updater": {"platform"},
}
CORE = set(CORE_MAY_INCLUDE)

# The page rooms hold one folder per page.
PAGE_ROOMS = ("shell/collection", "shell/authoring", "shell/community")
# The kits that two rooms share stand beside the rooms; the payment stands in
# the authoring room's folder but is a kit of the program editor and the
# upload page, not a page.
SHARED_KITS = {"shell/songlists", "shell/mediaupload", "shell/authoring/payment"}
KIT = {"shell/controls", "shell/web"}
# Below the pages: the kit, the player window, the MSN broadcast module and
# the page plumbing (main window, page frame, PageServices.h, the interfaces
# pages offer one another).
BELOW_PAGES = KIT | {"shell/player", "shell/msn", "shell/pages"}
START = "shell/app"

# What each room of shell/ may include of shell/ besides itself. A page folder
# (shell/<room>/<page>) may include BELOW_PAGES and the shared kits, never
# another page folder. shell/app and shell/main.cpp may include every room.
SHELL_MAY_INCLUDE = {
    "shell/controls": set(),
    "shell/web": {"shell/controls"},
    "shell/player": KIT,
    "shell/msn": KIT,
    "shell/pages": KIT | {"shell/player"},
    "shell/songlists": BELOW_PAGES,
    "shell/mediaupload": BELOW_PAGES,
    "shell/authoring/payment": BELOW_PAGES,
    "shell/login": BELOW_PAGES | SHARED_KITS,
}
PAGE_FOLDER_MAY_INCLUDE = BELOW_PAGES | SHARED_KITS

# Nothing includes the start but main.cpp and the start's own tests, helper
# programs and benchmark (file or folder prefixes).
START_OWN = ("shell/main.cpp", "shell/app/", "tests/shell/app/", "tests/helpers/KillClientHelper.cpp",
             "bench/bench_start.cpp")

# Folders read: the product's, whose includes follow the layers, and the
# tests', tools' and benchmarks', which may include any layer but the start.
PRODUCT_FOLDERS = ("platform", "service", "audio", "msn", "updater", "shell")
OTHER_FOLDERS = ("tests", "tools", "bench")
PROJECT_FOLDERS = set(PRODUCT_FOLDERS) | set(OTHER_FOLDERS)
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc")

# Known arrows that run the wrong way and are being mended on their own
# branches; each entry names the file and the include exactly. An entry whose
# include is gone fails the check too, so the list only ever shrinks.
KNOWN_EXCEPTIONS = set()

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^">]+)[">]')

# The session's globals, which in shell/ only the start and the file that
# fills the windows' session (shell/pages/PageSessionAccess.cpp) name.
SESSION_GLOBALS = ("CommAgent", "CurUserInfo", "UserDataPath", "SongDataBase", "AppPath", "CacheIni",
                   "SessionlessCommAgent", "BuddyStore", "BuddyStatusStore", "OnlineStatusStore", "BuddyGroupStore",
                   "BuddyInfoStore", "PendingBuddyStore", "ProfileWebHost", "Player")
SESSION_OWNERS = ("shell/app/", "shell/pages/PageSessionAccess.cpp")
_NAMES = "|".join(SESSION_GLOBALS)
SESSION_NAME = re.compile(r"(?<![\w.])(?<!->)\b(%s)\b" % _NAMES)
# A member of that name declared (a settings field, the session's own):
# "<type> [*&]Name =|;|{" at the start of a line, the type no statement word.
MEMBER_DECLARATION = re.compile(
    r"^\s*(?:(?:const|mutable|static|inline)\s+)*(?!(?:return|throw|case|else|delete|co_return|goto)\b)"
    r"[\w:]+(?:<[^;()=]*>)?(?:\s+|\s*[*&]+\s*)(%s)\s*(?:=|;|\{)" % _NAMES)
STRING_OR_CHAR = re.compile(r'"(?:\\.|[^"\\])*"|\'(?:\\.|[^\'\\])*\'')


def room_of(path):
    """The room a file or an included header belongs to, or None outside the project."""
    parts = path.split("/")
    top = parts[0]
    if top not in PROJECT_FOLDERS:
        return None
    if top != "shell":
        return top
    if len(parts) == 2:
        return path  # shell/main.cpp, or a loose file (no room)
    room = "/".join(parts[:2])
    if room in PAGE_ROOMS:
        if len(parts) == 3:
            return path  # a loose file of a page room (no room)
        return "/".join(parts[:3])
    return room


def is_page_folder(room):
    return room is not None and room.count("/") == 2 and room.rsplit("/", 1)[0] in PAGE_ROOMS \
        and room not in SHARED_KITS


def listed(rooms):
    return ", ".join(sorted(room + "/" for room in rooms))


def broken_rule(source, header):
    """The rule the include of header in source breaks, or None when the layers allow it."""
    included = room_of(header)
    if included is None:
        return None
    here = room_of(source)
    if included == START and not source.startswith(START_OWN):
        return "nothing includes shell/app/ but shell/main.cpp and the start's own tests"
    top = source.split("/")[0]
    if top in OTHER_FOLDERS:
        return None
    if header.split("/")[0] in OTHER_FOLDERS:
        return "the product includes nothing of tests/, tools/ or bench/"
    if here == included:
        return None
    if top in CORE:
        if included.startswith("shell"):
            return "core folders include nothing of shell/"
        if top == "msn" and included == "service":
            return "msn/ includes nothing of service/"
        allowed = CORE_MAY_INCLUDE[top]
        if included not in allowed:
            return "%s/ includes only %s" % (top, listed(allowed | {top}))
        return None
    # shell/
    if included in CORE:
        return None
    if here in (START, "shell/main.cpp"):
        return None
    if here in SHELL_MAY_INCLUDE:
        allowed = SHELL_MAY_INCLUDE[here]
    elif is_page_folder(here):
        if is_page_folder(included):
            return "a page reaches another page only through shell/pages/"
        allowed = PAGE_FOLDER_MAY_INCLUDE
    else:
        return "%s is no room of shell/ (shell/ holds only rooms; a new one enters this table)" % here
    if included not in allowed:
        return "%s/ includes of shell/ only %s" % (here, listed(allowed | {here}))
    return None


def sources_under(root, folders):
    """(path, path relative to root) of each source file below the folders, in a fixed order."""
    for folder in folders:
        for directory, subfolders, files in os.walk(os.path.join(root, folder)):
            subfolders.sort()
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    path = os.path.join(directory, name)
                    yield path, os.path.relpath(path, root).replace(os.sep, "/")


def includes_of(root):
    """Every (file, header) of the folders read, paths relative to root."""
    for path, relative in sources_under(root, PRODUCT_FOLDERS + OTHER_FOLDERS):
        with open(path, encoding="utf-8", errors="replace") as text:
            for number, line in enumerate(text, 1):
                match = INCLUDE.match(line)
                if match:
                    yield relative, number, match.group(1)


def code_lines(text):
    """(number, code) of each line, comments and string literals blanked."""
    in_block = False
    for number, line in enumerate(text.splitlines(), 1):
        code = ""
        rest = line
        while rest:
            if in_block:
                end = rest.find("*/")
                if end < 0:
                    rest = ""
                    break
                rest = rest[end + 2:]
                in_block = False
                code += " "
                continue
            rest = STRING_OR_CHAR.sub('""', rest)
            line_comment = rest.find("//")
            block = rest.find("/*")
            if line_comment >= 0 and (block < 0 or line_comment < block):
                code += rest[:line_comment]
                rest = ""
            elif block >= 0:
                code += rest[:block] + " "
                rest = rest[block + 2:]
                in_block = True
            else:
                code += rest
                rest = ""
        yield number, code


def session_globals_named(code):
    """The session's globals a line of code names (members of the same name are not)."""
    if re.match(r"^\s*#\s*include\b", code):
        return []
    declared = MEMBER_DECLARATION.match(code)
    names = []
    for match in SESSION_NAME.finditer(code):
        if declared and match.start() == declared.start(1):
            continue
        names.append(match.group(1))
    return names


def session_global_uses(root):
    """(file, line, name) of each use of a session global in shell/ outside its owners."""
    for path, relative in sources_under(root, ("shell",)):
        if relative.startswith(SESSION_OWNERS):
            continue
        with open(path, encoding="utf-8", errors="replace") as text:
            for number, code in code_lines(text.read()):
                for used in session_globals_named(code):
                    yield relative, number, used


def check(root):
    offences = []
    for source, line, name in session_global_uses(root):
        offences.append("%s:%d: %s: the windows take the session from what they are given; only shell/app/ and "
                        "shell/pages/PageSessionAccess.cpp name the session's globals" % (source, line, name))
    excepted = set()
    for source, line, header in includes_of(root):
        rule = broken_rule(source, header)
        if rule is None:
            continue
        if (source, header) in KNOWN_EXCEPTIONS:
            excepted.add((source, header))
            continue
        offences.append("%s:%d: #include \"%s\": %s" % (source, line, header, rule))
    for source, header in sorted(KNOWN_EXCEPTIONS - excepted):
        offences.append("%s: #include \"%s\" is gone: take it out of KNOWN_EXCEPTIONS in %s" %
                        (source, header, os.path.relpath(__file__, root)))
    for offence in offences:
        print(offence)
    for source, header in sorted(excepted):
        print("known, being mended: %s: #include \"%s\"" % (source, header))
    if offences:
        print("%d include(s) or use(s) of the session's globals the layers do not allow" % len(offences))
        return 1
    print("every include follows the layers; only the start names the session's globals")
    return 0


# (file, included header, allowed)
SELF_TEST_CASES = [
    ("platform/IniFile.cpp", "platform/FileUtils.h", True),
    ("platform/IniFile.cpp", "service/PublicUnit.h", False),
    ("platform/IniFile.cpp", "msn/core/IMCommonU.h", False),
    ("service/PublicUnit.cpp", "platform/Registry.h", True),
    ("service/PublicUnit.cpp", "audio/playlist/IPlayerWindow.h", False),
    ("audio/playlist/PlayList.cpp", "service/PublicUnit.h", True),
    ("msn/core/IMCommonU.cpp", "platform/TextCodec.h", True),
    ("msn/core/IMCommonU.cpp", "service/PublicUnit.h", False),
    ("updater/Updrift.cpp", "service/PublicUnit.h", False),
    ("service/PublicUnit.cpp", "shell/controls/SkinData.h", False),
    ("audio/output/WaveOut.cpp", "shell/player/PlayerUnit.h", False),
    ("shell/controls/SkinData.cpp", "shell/web/zWebBrowser.h", False),
    ("shell/web/zWebBrowser.cpp", "shell/controls/EventGuard.h", True),
    ("shell/web/zWebBrowser.cpp", "msn/core/IMCommonU.h", True),
    ("shell/web/zWebBrowser.cpp", "shell/pages/PageServices.h", False),
    ("shell/pages/MainFormUnit.cpp", "shell/player/PlayEntryPoints.h", True),
    ("shell/pages/MainFormUnit.cpp", "shell/collection/mymusic/MyMusicUnit.h", False),
    ("shell/pages/MainFormUnit.cpp", "shell/app/RunClient.h", False),
    ("shell/player/PlayerUnit.cpp", "shell/pages/PageServices.h", False),
    ("shell/login/LogInForm.cpp", "shell/app/MainDataModule.h", False),
    ("shell/login/LogInForm.cpp", "shell/pages/PageServices.h", True),
    ("shell/login/EditSelfInfoForm.cpp", "shell/mediaupload/MediaUpload.h", True),
    ("shell/login/LogInForm.cpp", "shell/community/chat/ChatUnit.h", False),
    ("shell/community/friends/YoXaIMUnit.cpp", "shell/community/chat/ChatUnit.h", False),
    ("shell/authoring/programedit/AddSongUnit.cpp", "shell/collection/mymusic/MyMusicUnit.h", False),
    ("shell/authoring/programedit/ProgramEditUnit.cpp", "shell/authoring/payment/PaymentUnit.h", True),
    ("shell/authoring/programedit/ProgramEditUnit.cpp", "shell/authoring/programedit/AddSongUnit.h", True),
    ("shell/authoring/programedit/ProgramEditUnit.cpp", "shell/songlists/AddSongListFrm.h", True),
    ("shell/authoring/programedit/ProgramEditUnit.cpp", "shell/pages/PageInterfaces.h", True),
    ("shell/community/chat/RecommendDialog.cpp", "shell/msn/MSNMsgUnit.h", True),
    ("shell/songlists/ViewSongListFrm.cpp", "shell/collection/musiclib/MusicLibUnit.h", False),
    ("shell/authoring/payment/PaymentUnit.cpp", "shell/authoring/upload/UploadMusicFileUnit.h", False),
    ("shell/app/ClientPages.cpp", "shell/collection/mymusic/MyMusicUnit.h", True),
    ("shell/main.cpp", "shell/app/RunClient.h", True),
    ("shell/Loose.cpp", "shell/controls/SkinData.h", False),
    ("shell/controls/SkinData.cpp", "tests/TestSupport.h", False),
    ("tests/shell/app/RunClientTest.cpp", "shell/app/RunClient.h", True),
    ("tests/shell/login/LoginUnitTest.cpp", "shell/app/RunClient.h", False),
    ("tests/shell/login/LoginUnitTest.cpp", "shell/login/LogInForm.h", True),
    ("tests/helpers/KillClientHelper.cpp", "shell/app/KillYoXa.h", True),
    ("bench/bench_start.cpp", "shell/app/KillYoXa.h", True),
    ("bench/bench_friends.cpp", "shell/app/ClientStart.h", False),
    ("tools/login-demo/LoginDemo.cpp", "shell/login/LogInForm.h", True),
    ("tools/login-demo/LoginDemo.cpp", "shell/app/MainDataModule.h", False),
    ("shell/controls/SkinData.cpp", "QImage", True),
]


# (lines of a source file, the session globals they name)
SESSION_GLOBAL_CASES = [
    (["  if (CurUserInfo.IsGuest) return;"], ["CurUserInfo"]),
    (["  return *CommAgent;"], ["CommAgent"]),
    (["  const fs::path app = AppPath;"], ["AppPath"]),
    (["  session.User = &CurUserInfo;"], ["CurUserInfo"]),
    (["  SongDataBase->GetSong(id, song, true);"], ["SongDataBase"]),
    (["  yoxa::UserDataPath = folder;"], ["UserDataPath"]),
    (["  Open(UserDataPath + \"x\", AppPath);"], ["UserDataPath", "AppPath"]),
    (["  return AppPath;"], ["AppPath"]),
    (["  settings.AppPath = app;", "  Session.UserDataPath->empty();"], []),
    (["  std::filesystem::path AppPath;  // empty: AppPath"], []),
    (["  const std::string* UserDataPath = nullptr;"], []),
    (["  TStoreReference<TSongDataBaseManager>* SongDataBase = nullptr;"], []),
    (["  std::string UserDataPath{\"/\"};"], []),
    (["// Reads CurUserInfo and AppPath."], []),
    (["  /* CommAgent", "     AppPath */ x = 1;"], []),
    (["  x = 1; /* AppPath */ y = CommAgent;"], ["CommAgent"]),
    (["  Text(\"AppPath\");"], []),
    (["#include \"AppPath\""], []),
    (["  MyCommAgent(); IsCurUserInfo; AppPathOf(x);"], []),
    (["  if (Player != nullptr) Player->GetCurrentSong(song);"], ["Player", "Player"]),
    (["  IPlayerService* Player = nullptr;"], []),
    (["  PlaySelectedSongs(Services_.Player, grid, 2);", "  services->Player->ShowPlayer();"], []),
    (["  TPlayer* player = windows.Player(); ShowPlayer(); TPlayerSettings s;"], []),
]


def self_test():
    failures = 0
    for source, header, allowed in SELF_TEST_CASES:
        rule = broken_rule(source, header)
        if (rule is None) != allowed:
            failures += 1
            print("%s including %s: expected %s, got %s" %
                  (source, header, "allowed" if allowed else "refused", rule or "allowed"))
    for lines, expected in SESSION_GLOBAL_CASES:
        found = [name for _, code in code_lines("\n".join(lines)) for name in session_globals_named(code)]
        if found != expected:
            failures += 1
            print("%r: expected %s, got %s" % (lines, expected, found))
    total = len(SELF_TEST_CASES) + len(SESSION_GLOBAL_CASES)
    print("%d of %d arrows and lines judged as expected" % (total - failures, total))
    return 1 if failures else 0


def main(argv):
    if len(argv) > 1 and argv[1] == "--self-test":
        return self_test()
    root = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
    return check(os.path.abspath(root))


if __name__ == "__main__":
    sys.exit(main(sys.argv))
