#!/usr/bin/env python3
"""Makes the corpus of songs as other tools write them, for the readers' tests.

Usage: make_corpus.py TONEWAVE OUTDIR

Songs come from the build's test tone (TONEWAVE) through lame, ffmpeg and
oggenc at 8 to 48 kHz; tags are written by id3v2, mid3v2, eyeD3 and
mutagen, and the forms no tool writes (an ID3v2.4 footer, zero bytes behind a
tag, two tags in a row, ID3v2.2, control bytes in a title, a picture full of
frame syncs, an Ogg page claiming an absurd length) are laid byte by byte
here; the "notvorbis-" files are Ogg by name but hold no Vorbis. Every file
is then read by ffprobe and decoded by mpg123 or oggdec; OUTDIR/manifest.tsv
holds per file: name, kind, ffprobe's length in seconds, whether both tools
read it (1/0), ffprobe's bit rate of the audio in kbit/s, and the title
ffprobe reads, as hex of its UTF-8. Files named "crafted-" are hostile: they
are read, but their lengths are not taken as true.
"""
import json
import os
import random
import shutil
import struct
import subprocess
import sys

from mutagen import id3
from mutagen.oggvorbis import OggVorbis
from mutagen.flac import Picture
from mutagen.ogg import OggPage
import base64
import concurrent.futures

TONEWAVE, OUT = sys.argv[1], sys.argv[2]
WORK = os.path.join(OUT, "work")
SECONDS = "5"
# The Ogg player opens a song once 10,000 bytes are in: Ogg songs are longer,
# so that those at 8 kHz hold that many.
OGG_SECONDS = "15"
# Chinese texts as the community's users tag their songs.
TITLE = "测试标题"
ARTIST = "歌手"
ALBUM = "专辑"
# A song every user has, as Windows taggers write it: GBK bytes in frames
# marked ISO-8859-1.
MOON = "月亮代表我的心"
SINGER = "邓丽君"
MOON_ALBUM = "经典老歌"


def run(*args):
    subprocess.run(list(args), check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def tone(rate, channels, seconds=SECONDS):
    wav = os.path.join(WORK, "tone-%d-%d-%s.wav" % (rate, channels, seconds))
    if not os.path.exists(wav):
        run(TONEWAVE, wav, seconds, str(rate), str(channels))
    return wav


def out(name):
    return os.path.join(OUT, name)


def lame(name, rate, channels, *options):
    run("lame", "--quiet", "--resample", str(rate / 1000), *options, tone(rate, channels), out(name))


def syncsafe(n):
    return bytes([(n >> 21) & 0x7F, (n >> 14) & 0x7F, (n >> 7) & 0x7F, n & 0x7F])


def frame_v23(fid, data):
    return fid.encode() + struct.pack(">I", len(data)) + b"\0\0" + data


def frame_v24(fid, data):
    return fid.encode() + syncsafe(len(data)) + b"\0\0" + data


def tag(version, frames, flags=0, padding=0):
    body = frames + b"\0" * padding
    return b"ID3" + bytes([version, 0, flags]) + syncsafe(len(body)) + body


def audio_of(name):
    """The audio of a corpus file without its ID3v2 tag."""
    data = open(out(name), "rb").read()
    if data[:3] == b"ID3":
        size = 10 + ((data[6] << 21) | (data[7] << 14) | (data[8] << 7) | data[9])
        data = data[size:]
    return data


def write(name, data):
    with open(out(name), "wb") as f:
        f.write(data)


def latin1_text(text):
    return b"\0" + text.encode("latin-1")


def utf8_text(text):
    return b"\3" + text.encode("utf-8")


def gbk(text):
    return text.encode("gbk")


def unsynchronised(data):
    """ID3v2 unsynchronisation: a zero byte behind every 0xFF that a false
    frame sync or another 0xFF could be read into."""
    out = bytearray()
    for i, byte in enumerate(data):
        out.append(byte)
        if byte == 0xFF and (i + 1 == len(data) or data[i + 1] >= 0xE0 or data[i + 1] == 0):
            out.append(0)
    return bytes(out)


def utf16_text(text):
    return b"\1" + b"\xff\xfe" + text.encode("utf-16-le")


def id3v1(title, artist, album):
    def field(text):
        raw = text.encode("gbk")[:30]
        return raw + b"\0" * (30 - len(raw))

    return b"TAG" + field(title) + field(artist) + field(album) + b"2024" + b"\0" * 30 + b"\xff"


def make_mp3():
    # lame at each sample rate, MPEG 1, 2 and 2.5, constant, variable and average bit rates.
    lame("lame-cbr-8k.mp3", 8000, 1, "-b", "16", "--cbr")
    lame("lame-cbr-11k.mp3", 11025, 1, "-b", "24", "--cbr")
    lame("lame-vbr-12k.mp3", 12000, 2, "-V", "6")
    lame("lame-abr-16k.mp3", 16000, 1, "--abr", "40")
    lame("lame-cbr-22k.mp3", 22050, 2, "-b", "48", "--cbr")
    lame("lame-vbr-24k.mp3", 24000, 1, "-V", "4")
    lame("lame-abr-32k.mp3", 32000, 2, "--abr", "64")
    lame("lame-vbr-44k.mp3", 44100, 2, "-V", "2")
    lame("lame-cbr-48k.mp3", 48000, 2, "-b", "128", "--cbr")
    # ffmpeg: an ID3v2.4 tag in UTF-8 and an "Info" frame ahead of the audio,
    # written at a higher bit rate than the audio's.
    run("ffmpeg", "-v", "error", "-y", "-i", tone(44100, 2), "-c:a", "libmp3lame", "-b:a", "32k",
        "-metadata", "title=" + TITLE, "-metadata", "artist=" + ARTIST, "-metadata", "album=" + ALBUM,
        out("ffmpeg-cbr-32k.mp3"))
    run("ffmpeg", "-v", "error", "-y", "-i", tone(22050, 1), "-c:a", "libmp3lame", "-q:a", "5",
        out("ffmpeg-vbr-22k.mp3"))

    # Tags by the tools: id3lib's id3v2 (ID3v2.3, ISO-8859-1, no ID3v1),
    # mid3v2 (ID3v2.4, UTF-8) and mutagen in ID3v2.3 (UTF-16 with BOM) and in
    # ID3v2.4 with UTF-16BE.
    base = "lame-cbr-22k.mp3"
    shutil.copy(out(base), out("id3v2-latin1.mp3"))
    run("id3v2", "-2", "-t", "Caf\xe9 Song", "-a", "Latin Singer", "-A", "Latin Album", out("id3v2-latin1.mp3"))
    shutil.copy(out(base), out("mid3v2-utf8.mp3"))
    run("mid3v2", "-t", TITLE, "-a", ARTIST, "-A", ALBUM, out("mid3v2-utf8.mp3"))
    for name, version, encoding in (("mutagen-utf16.mp3", 3, id3.Encoding.UTF16),
                                    ("mutagen-utf16be.mp3", 4, id3.Encoding.UTF16BE)):
        shutil.copy(out(base), out(name))
        tags = id3.ID3()
        tags.add(id3.TIT2(encoding=encoding, text=TITLE))
        tags.add(id3.TPE1(encoding=encoding, text=ARTIST))
        tags.add(id3.TALB(encoding=encoding, text=ALBUM))
        tags.save(out(name), v2_version=version)
    # Both tags: the ID3v1 title is the one shown.
    shutil.copy(out("mid3v2-utf8.mp3"), out("both-tags.mp3"))
    with open(out("both-tags.mp3"), "ab") as f:
        f.write(id3v1("V1 Title", "V1 Artist", "V1 Album"))
    # A cover picture of more than 4 MiB (mid3v2 -p), the ID3v1 title behind the audio.
    rng = random.Random(52)
    cover = os.path.join(WORK, "cover.jpg")
    with open(cover, "wb") as f:
        f.write(b"\xff\xd8\xff\xe0" + rng.randbytes(4608 * 1024))
    shutil.copy(out("lame-cbr-11k.mp3"), out("cover-5mib.mp3"))
    run("mid3v2", "-p", cover + ":cover:3:image/jpeg", out("cover-5mib.mp3"))
    with open(out("cover-5mib.mp3"), "ab") as f:
        f.write(id3v1("Cover Title", "Cover Artist", "Cover Album"))
    # A cover of 1.4 MB ahead of a song at 44.1 kHz (what eyeD3 leaves).
    small_cover = os.path.join(WORK, "cover-1m4.jpg")
    with open(small_cover, "wb") as f:
        f.write(b"\xff\xd8\xff\xe0" + rng.randbytes(1400 * 1000))
    shutil.copy(out("lame-vbr-44k.mp3"), out("cover-1m4.mp3"))
    run("mid3v2", "-t", TITLE, "-p", small_cover + ":cover:3:image/jpeg", out("cover-1m4.mp3"))

    # Chinese tags by the tools: id3v2 given GBK bytes (ID3v2.3, frames
    # marked ISO-8859-1), eyeD3 in ID3v2.3 UTF-16 and ID3v2.4 UTF-8, and in
    # ISO-8859-1 with a Latin-1 text.
    shutil.copy(out(base), out("id3v2-gbk.mp3"))
    run("id3v2", "-2", "-t", gbk(MOON), "-a", gbk(SINGER), "-A", gbk(MOON_ALBUM), "-c", gbk(MOON_ALBUM),
        out("id3v2-gbk.mp3"))
    for name, version, encoding in (("eyed3-v23-utf16.mp3", "--to-v2.3", "utf16"),
                                    ("eyed3-v24-utf8.mp3", "--to-v2.4", "utf8")):
        shutil.copy(out(base), out(name))
        run("eyeD3", "--quiet", version, "--encoding", encoding, "-t", MOON, "-a", SINGER, "-A", MOON_ALBUM,
            out(name))
    shutil.copy(out(base), out("eyed3-latin1.mp3"))
    run("eyeD3", "--quiet", "--to-v2.3", "--encoding", "latin1", "-t", "Caf\xe9", "-a", "Latin Singer",
        out("eyed3-latin1.mp3"))
    # ID3v1 beside ID3v2: the ID3v2 tag holds the title only, the ID3v1 tag
    # lost it to "?" and holds the album.
    shutil.copy(out(base), out("v1-gbk-fills-v2.mp3"))
    run("id3v2", "-2", "-t", gbk(MOON), out("v1-gbk-fills-v2.mp3"))
    with open(out("v1-gbk-fills-v2.mp3"), "ab") as f:
        f.write(id3v1("???????", "", "V1 Album"))
    # id3v2 cuts an ID3v1 title at 30 bytes, here inside its last character.
    shutil.copy(out(base), out("id3v1-gbk-cut.mp3"))
    run("id3v2", "-1", "-t", b"A" + gbk(MOON + MOON + "月"), "-a", gbk(SINGER), out("id3v1-gbk-cut.mp3"))

    # Forms no tool writes, laid here around the audio of lame's 22 kHz song.
    audio = audio_of(base)
    texts = frame_v24("TIT2", utf8_text(TITLE)) + frame_v24("TPE1", utf8_text(ARTIST))
    body = texts + frame_v24("TALB", utf8_text(ALBUM))
    footer = b"3DI" + bytes([4, 0, 0x10]) + syncsafe(len(body))
    write("v24-footer.mp3", b"ID3" + bytes([4, 0, 0x10]) + syncsafe(len(body)) + body + footer + audio)
    write("zero-padding.mp3", tag(4, body) + b"\0" * 3000 + audio)
    write("two-tags.mp3", tag(3, frame_v23("TIT2", latin1_text("First Tag"))) + tag(4, body) + audio)
    v22 = (b"TT2" + struct.pack(">I", 10)[1:] + latin1_text("V22 Title") +
           b"TP1" + struct.pack(">I", 11)[1:] + latin1_text("V22 Artist") +
           b"TAL" + struct.pack(">I", 10)[1:] + latin1_text("V22 Album"))
    write("v22.mp3", tag(2, v22, padding=64) + audio)
    # Unsynchronisation: of the whole ID3v2.3 tag, and of each ID3v2.4 frame
    # (its format flag 0x02); the UTF-16 byte order mark needs it.
    moon = frame_v23("TIT2", utf16_text(MOON)) + frame_v23("TPE1", utf16_text(SINGER))
    write("unsync-v23.mp3", tag(3, unsynchronised(moon), flags=0x80, padding=32) + audio)
    frames = b""
    for fid, text in (("TIT2", MOON), ("TPE1", SINGER)):
        data = unsynchronised(utf16_text(text))
        frames += fid.encode() + syncsafe(len(data)) + b"\0\x02" + data
    write("unsync-v24.mp3", tag(4, frames, flags=0x80, padding=32) + audio)
    # Extended headers: ID3v2.3 (its size without itself, flags, padding size)
    # and ID3v2.4 (a syncsafe size with itself, one flag byte, no flags).
    extended = struct.pack(">IHI", 6, 0, 32)
    write("exthdr-v23.mp3", tag(3, extended + moon, flags=0x40, padding=32) + audio)
    extended = syncsafe(6) + b"\1\0"
    write("exthdr-v24.mp3", tag(4, extended + frame_v24("TIT2", utf8_text(MOON)), flags=0x40, padding=32) + audio)
    write("control-bytes.mp3", tag(3, frame_v23("TIT2", latin1_text("Bell\x07Tab\tNew\nLine"))) + audio)
    # A picture made of false frame headers 417 bytes apart (128 kbit/s at
    # 44.1 kHz), each confirmed by the next.
    false_frame = b"\xff\xfb\x90\x40" + b"\x55" * 413
    picture = b"\0image/jpeg\0\3cover\0" + false_frame * 300
    write("false-syncs.mp3", tag(3, frame_v23("APIC", picture) + frame_v23("TIT2", latin1_text("Syncs")))
          + audio)


def make_ogg():
    for rate, channels in ((8000, 1), (11025, 1), (16000, 2), (22050, 1), (32000, 2), (44100, 2), (48000, 2)):
        run("oggenc", "--quiet", "-q", "2", "-o", out("oggenc-%dk.ogg" % (rate // 1000)),
            tone(rate, channels, OGG_SECONDS))
    # A cover picture of 1.4 MB in the comments (METADATA_BLOCK_PICTURE).
    shutil.copy(out("oggenc-44k.ogg"), out("ogg-picture.ogg"))
    song = OggVorbis(out("ogg-picture.ogg"))
    picture = Picture()
    picture.type = 3
    picture.mime = "image/jpeg"
    picture.data = open(os.path.join(WORK, "cover-1m4.jpg"), "rb").read()
    song["metadata_block_picture"] = [base64.b64encode(picture.write()).decode("ascii")]
    song["title"] = [TITLE]
    song.save()
    # Ogg files without Vorbis: Opus and FLAC in Ogg by ffmpeg, and an MP3
    # under an Ogg name.
    run("ffmpeg", "-v", "error", "-y", "-i", tone(48000, 2, OGG_SECONDS), "-c:a", "libopus",
        out("notvorbis-opus.ogg"))
    run("ffmpeg", "-v", "error", "-y", "-i", tone(44100, 2, OGG_SECONDS), "-c:a", "flac", "-f", "ogg",
        out("notvorbis-flac.ogg"))
    shutil.copy(out("lame-cbr-22k.mp3"), out("notvorbis-mp3.ogg"))
    # The last page claims a length of about 4.6 million years.
    pages = []
    with open(out("oggenc-22k.ogg"), "rb") as f:
        while True:
            try:
                pages.append(OggPage(f))
            except EOFError:
                break
    pages[-1].position = 1 << 55
    write("crafted-huge-granule.ogg", b"".join(p.write() for p in pages))


def probe(name):
    result = subprocess.run(["ffprobe", "-v", "error", "-of", "json", "-show_format", "-show_streams", out(name)],
                            capture_output=True, text=True)
    if result.returncode != 0:
        return None
    return json.loads(result.stdout)


def decodes(name):
    target = os.path.join(WORK, name + ".wav")
    if name.endswith(".ogg"):
        command = ["oggdec", "--quiet", "-o", target, out(name)]
    else:
        command = ["mpg123", "-q", "-w", target, out(name)]
    ok = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0
    return ok and os.path.getsize(target) > 44


def row(name):
    info = probe(name)
    streams = [s for s in (info or {}).get("streams", []) if s.get("codec_type") == "audio"]
    duration = float(info["format"].get("duration", 0)) if info else 0.0
    readable = bool(info) and bool(streams) and duration > 0 and decodes(name)
    bit_rate = int(streams[0].get("bit_rate", 0)) // 1000 if streams else 0
    tags = {k.lower(): v for k, v in (info or {}).get("format", {}).get("tags", {}).items()}
    if streams:
        tags.update({k.lower(): v for k, v in streams[0].get("tags", {}).items() if k.lower() not in tags})
    title = tags.get("title", "").encode("utf-8").hex()
    return ("%s\t%s\t%.6f\t%d\t%d\t%s" % (name, name[-3:], duration, readable, bit_rate, title or "-"))


def manifest():
    names = sorted(n for n in os.listdir(OUT) if n.endswith(".mp3") or n.endswith(".ogg"))
    # ffprobe spends most of its time starting: a few at once.
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        rows = list(pool.map(row, names))
    with open(out("manifest.tsv"), "w") as f:
        f.write("\n".join(rows) + "\n")


def main():
    os.makedirs(WORK, exist_ok=True)
    make_mp3()
    make_ogg()
    manifest()
    shutil.rmtree(WORK)


main()
