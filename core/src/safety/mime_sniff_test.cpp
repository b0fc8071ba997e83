/*
 * Checks sniff_mime against a table of inputs and their expected types, and checks looks_like_text
 * at the edges of its 8,192-byte window. Each row is one input. Together the rows pin down the
 * order of the magic tests, the shortest input each test accepts, and what happens to a character
 * cut off at the end of the bytes that are looked at.
 */
#include "safety/mime_sniff.h"

#include <gtest/gtest.h>

namespace korvo {
namespace {

using namespace std::string_literals;

// One table row. The input is a std::string so that it can hold NUL bytes, which is why some
// literals carry the s suffix; mime is the type sniff_mime must return.
struct SniffCase {
  std::string bytes;
  std::string_view mime;
};

TEST(SniffMime, MagicBytesInOrder) {
  // Rows that match no magic test fall through to the text test. The RIFF row with binary size
  // bytes holds control bytes, so it gives application/octet-stream, while the row with "xxxx" is
  // all printable and gives text/plain. A lone cut character gives octet-stream because dropping
  // its bytes would leave nothing to check.
  const SniffCase cases[] = {
      {"", "application/octet-stream"},
      {"\x89PNG\r\n\x1A\n rest", "image/png"},
      {"\x89PNG\r\n\x1A", "application/octet-stream"},  // one byte short: the text test decides
      {"\xFF\xD8\xFF\xE0", "image/jpeg"},
      {"GIF87a", "image/gif"},
      {"GIF89a...", "image/gif"},
      {"RIFF\x10\0\0\0WEBPVP8 "s, "image/webp"},
      {"RIFF\x10\0\0\0WAVEfmt "s, "audio/wav"},
      {"RIFF\x10\0\0\0AVI LIST"s, "application/octet-stream"},  // later tests decide
      {"RIFFxxxxAVI LIST", "text/plain"},
      {"RIFFxxxxWEB", "text/plain"},  // 11 bytes: too short for the form type
      {"%PDF-1.7", "application/pdf"},
      {"PK\x03\x04", "application/zip"},
      {"PK\x05\x06", "application/zip"},
      {"PK\x07\x08", "application/zip"},
      {"\x1F\x8B", "application/gzip"},
      {"\x28\xB5\x2F\xFD", "application/zstd"},
      {"7z\xBC\xAF\x27\x1C", "application/x-7z-compressed"},
      {"Rar!\x1A\x07\x01\x00"s, "application/vnd.rar"},
      {"BZh91AY", "application/x-bzip2"},
      {"\xFD"
       "7zXZ\0"s,
       "application/x-xz"},
      {"\0\0\0\x18"
       "ftypisom"s,
       "video/mp4"},
      {"\0\0\0\x18"
       "ftypM4A "s,
       "audio/mp4"},
      {"\0\0\0\x18"
       "ftypM4B "s,
       "audio/mp4"},
      {"\0\0\0\x18"
       "ftypavif"s,
       "image/avif"},
      {"\0\0\0\x18"
       "ftypavis"s,
       "image/avif"},
      {"\0\0\0\x18"
       "ftypheic"s,
       "image/heic"},
      {"\0\0\0\x18"
       "ftypheim"s,
       "image/heic"},
      {"\0\0\0\x18"
       "ftypheis"s,
       "image/heic"},
      {"\0\0\0\x18"
       "ftypheix"s,
       "image/heic"},
      {"\0\0\0\x18"
       "ftypmif1"s,
       "image/heic"},
      {"\0\0\0\x18"
       "ftypmsf1"s,
       "image/heic"},
      {"\0\0\0\x18"
       "ftypqt  "s,
       "video/quicktime"},
      {"\0\0\0\x18"
       "ftypqt"s,
       "application/octet-stream"},  // 10 bytes: no brand
      {"\0\0\0\x18"
       "ftypM4V "s,
       "video/mp4"},
      {"#!/xftyp0000", "video/mp4"},  // ftyp at offset 4 wins over the later #! test
      {"\x1A\x45\xDF\xA3", "video/webm"},
      {"ID3\x04", "audio/mpeg"},
      {"\xFF\xFB\x90\x00"s, "audio/mpeg"},
      {"\xFF\xF3", "audio/mpeg"},
      {"\xFF\xE2", "audio/mpeg"},
      {"\xFF\xF1", "application/octet-stream"},  // AAC sync: layer bits differ
      {"\xFF", "application/octet-stream"},
      {"OggS\0"s, "audio/ogg"},
      {"fLaC", "audio/flac"},
      {"\x7F"
       "ELF\x02\x01",
       "application/x-elf"},
      {"MZ\x90\0"s, "application/x-msdownload"},
      {"MZ", "application/x-msdownload"},
      {"\xCF\xFA\xED\xFE", "application/x-mach-binary"},
      {"\xCE\xFA\xED\xFE", "application/x-mach-binary"},
      {"\xCA\xFE\xBA\xBE", "application/x-mach-binary"},
      {"#!/bin/sh\n", "text/x-shellscript"},
      {"A", "text/plain"},
      {"\xC3", "application/octet-stream"},
      {"\x0B", "application/octet-stream"},
      {"hello\x1B[0m", "application/octet-stream"},
      {"tab\tlf\nff\fcr\r del\x7F", "text/plain"},
      {"Xin ch\xc3\xa0o", "text/plain"},
      {"abc\xe2\x82", "text/plain"},             // a character cut at the end
      {"abc\xf0\x9f\x94", "text/plain"},         // three bytes of four
      {"\xe2\x82", "application/octet-stream"},  // never dropped down to nothing
      {"abc\xff", "text/plain"},                 // dropping one byte makes it valid
      {"\xff"
       "abc",
       "application/octet-stream"},
      {"abc\xff\xff\xff\xff", "application/octet-stream"},
  };
  // Streaming c.bytes into the failure message makes a failing row name its own input.
  for (const auto& c : cases) EXPECT_EQ(sniff_mime(as_bytes(c.bytes)), c.mime) << c.bytes;
}

TEST(LooksLikeText, LooksOnlyAtTheFirst8192Bytes) {
  // The window is filled with 'a', so the control byte and invalid bytes appended next lie past it
  // and are never seen. Putting a control byte at index 8191, the last one inside the window,
  // makes the same text fail.
  std::string text(8192, 'a');
  EXPECT_TRUE(looks_like_text(as_bytes(text + "\x01\xff\xff\xff\xff")));
  text[8191] = '\x01';
  EXPECT_FALSE(looks_like_text(as_bytes(text)));

  // A three-byte character split by the window still counts as text.
  std::string split(8191, 'a');
  // The 8,191 'a' bytes plus the first byte of a three-byte character fill the window exactly. One
  // incomplete byte sits at its end and is dropped.
  split += "\xe2\x82\xac tail";
  EXPECT_TRUE(looks_like_text(as_bytes(split)));
  EXPECT_EQ(sniff_mime(as_bytes(split)), "text/plain");

  // 8,188 bytes plus four make exactly 8,192. The 0xFF sits four bytes from the end, so dropping
  // the allowed three still leaves it in.
  std::string bad(8188, 'a');
  bad +=
      "\xff"
      "aaa";  // four bytes from the end: more than can be dropped
  EXPECT_FALSE(looks_like_text(as_bytes(bad)));
  // Empty input counts as text, yet the table expects sniff_mime to answer
  // application/octet-stream for it.
  EXPECT_TRUE(looks_like_text({}));
}

}  // namespace
}  // namespace korvo
