/*
 * Checks the file-name rules on fixed inputs: table cases for sanitize_filename and
 * has_dangerous_extension, then long names whose sizes are chosen so every expected result follows
 * by hand from the 255-byte limit and the 16-byte kept-extension rule. is_valid_utf8 from the
 * shared UTF-8 helpers confirms that no cut leaves a broken sequence.
 */
#include "safety/filename_rules.h"

#include <gtest/gtest.h>

#include "base/utf8.h"

namespace korvo {
namespace {

struct NameCase {
  std::string input;
  std::string expected;
};

TEST(SanitizeFilename, Cases) {
  const NameCase cases[] = {
      {"report.pdf", "report.pdf"},
      {"../../etc/passwd", "passwd"},
      {"C:\\Users\\x\\report.pdf", "report.pdf"},
      {"dir/name/", "name"},
      {"a/b\\c", "c"},
      {"/", "file_001"},
      {"\\//\\", "file_001"},
      {"", "file_001"},
      {"...", "file_001"},
      {"  .hidden. ", "hidden"},
      {"a<b>c:d.txt", "a_b_c_d.txt"},
      {"q\"u|e?s*t", "q_u_e_s_t"},
      // Invisible characters go first, so they can neither hide a separator nor survive a trim.
      {"evil\xe2\x80\xaetxt.exe", "eviltxt.exe"},
      {"\xef\xbb\xbfname\x01\x7f\xc2\x80\xc2\x9f.txt", "name.txt"},
      {"a\xe2\x80\x8b\xe2\x80\x8f\xe2\x81\xa6\xe2\x81\xa9z", "az"},
      {"x/\xe2\x80\x8b", "x"},
      {" \xe2\x80\x8b report.txt", "report.txt"},
      // Unicode white space (here U+3000 and U+00A0) is trimmed with the dots.
      {"\xe3\x80\x80name\xc2\xa0.", "name"},
      {"inner  space.txt", "inner  space.txt"},
      {"nul", "_nul"},
      {"CON.txt", "_CON.txt"},
      {"NUL.tar.gz", "_NUL.tar.gz"},
      {"com1.tar.gz", "_com1.tar.gz"},
      {"Lpt0", "_Lpt0"},
      {" aux . ", "_aux"},
      {"console.txt", "console.txt"},
      {"com10", "com10"},
      {"prn_.txt", "prn_.txt"},
      {"Ti\xe1\xba\xbfng Vi\xe1\xbb\x87t.docx", "Ti\xe1\xba\xbfng Vi\xe1\xbb\x87t.docx"},
  };
  // Streaming the input into the failure message shows which case broke.
  for (const auto& c : cases) EXPECT_EQ(sanitize_filename(c.input), c.expected) << c.input;
}

TEST(SanitizeFilename, LongNamesKeepAShortExtension) {
  const std::string kept = sanitize_filename(std::string(300, 'a') + ".txt");
  // 304 bytes with a 4-byte extension leave 255 - 4 = 251 bytes for the stem.
  EXPECT_EQ(kept, std::string(251, 'a') + ".txt");

  // An extension of more than 16 bytes (dot included) is not kept.
  const std::string long_ext = "." + std::string(19, 'e');
  // The 20-byte tail is over 16, so the whole 320-byte name is cut to 255.
  EXPECT_EQ(sanitize_filename(std::string(300, 'a') + long_ext), std::string(255, 'a'));
  // A 16-byte extension still is.
  const std::string ext16 = "." + std::string(15, 'e');
  // 300 + 16 = 316 bytes; the stem gets 255 - 16 = 239.
  EXPECT_EQ(sanitize_filename(std::string(300, 'a') + ext16), std::string(239, 'a') + ext16);

  // A name of exactly 255 bytes is left alone; 256 is cut.
  EXPECT_EQ(sanitize_filename(std::string(255, 'b')), std::string(255, 'b'));
  EXPECT_EQ(sanitize_filename(std::string(256, 'b')), std::string(255, 'b'));
}

TEST(SanitizeFilename, CutsNeverSplitACharacter) {
  // 100 three-byte characters: 255 is a multiple of 3, 251 is not.
  std::string stem;
  for (int i = 0; i < 100; ++i) stem += "\xe1\xba\xbf";
  const std::string with_ext = sanitize_filename(stem + ".txt");
  // The stem is 300 bytes with room for 251; 83 whole characters take 249, and the 84th would
  // reach 252.
  EXPECT_EQ(with_ext, stem.substr(0, 249) + ".txt");
  EXPECT_TRUE(is_valid_utf8(with_ext));

  std::string four;
  for (int i = 0; i < 70; ++i) four += "\xf0\x9f\x94\x92";
  const std::string cut = sanitize_filename(four);
  // 280 bytes cut at 255 keep 63 four-byte characters, 252 bytes.
  EXPECT_EQ(cut.size(), 252u);
  EXPECT_TRUE(is_valid_utf8(cut));
}

TEST(SanitizeFilename, TrimsTheCutStemButNotACutWholeName) {
  // The cut stem ends in spaces and dots; they go before the extension is put back.
  const std::string stem = std::string(240, 'a') + std::string(20, ' ') + "..b";
  // The 251-byte stem budget ends after 240 "a" and 11 spaces; trimming those spaces leaves 240
  // "a".
  EXPECT_EQ(sanitize_filename(stem + ".txt"), std::string(240, 'a') + ".txt");
  // Without a kept extension the cut is final, even when it ends in a space.
  const std::string name = std::string(254, 'a') + "  z" + std::string(20, 'y');
  // 277 bytes with no dot are cut to 255, ending in the first of the two spaces.
  EXPECT_EQ(sanitize_filename(name), std::string(254, 'a') + " ");
}

TEST(SanitizeFilename, ReservedPrefixCanPushANameOverTheLimit) {
  const std::string name = "con." + std::string(251, 'x');  // 255 bytes, extension too long
  const std::string out = sanitize_filename(name);
  EXPECT_EQ(out.size(), 255u);
  // The prefix makes 256 bytes and the 251-byte tail after the dot is no kept extension, so the
  // last "x" is dropped.
  EXPECT_EQ(out, "_con." + std::string(250, 'x'));

  const std::string with_ext = "aux." + std::string(247, 'x') + ".txt";  // 255 bytes
  // Prefixed to 256 bytes; ".txt" is kept and the stem shrinks from 252 to 251 bytes.
  EXPECT_EQ(sanitize_filename(with_ext), "_aux." + std::string(246, 'x') + ".txt");
}

TEST(TruncateUtf8, KeepsWholeCharacters) {
  const std::string text = "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x94\x92";  // 1 + 2 + 3 + 4 bytes
  const std::pair<std::size_t, std::size_t> cases[] = {
      {0, 0}, {1, 1}, {2, 1}, {3, 3}, {5, 3}, {6, 6}, {9, 6}, {10, 10}, {99, 10},
  };
  for (const auto& [limit, size] : cases) {
    // Each limit between character boundaries falls back to the previous boundary, as 5 to 3 and 9
    // to 6.
    EXPECT_EQ(truncate_utf8(text, limit), text.substr(0, size)) << limit;
  }
}

TEST(HasDangerousExtension, Cases) {
  // Pairs such as ".bash" and ".bashrc", or "a.exe" and "a.exe/", show that only the exact text
  // after the last dot of the last component counts.
  const std::pair<std::string_view, bool> cases[] = {
      {"setup.exe", true},
      {"setup.EXE", true},
      {"setup.exe. ", true},
      {"setup.exe\xe2\x80\x8b", true},
      {"report.pdf.exe", true},
      {".bash", true},
      {".exe", true},
      {"dir.d/install.Sh", true},
      {"C:\\x\\run.ps1xml", true},
      {"photo.AppImage", true},
      {"page.xhtml", true},
      {"archive.tar.gz", false},
      {"exe", false},
      {".bashrc", false},
      {"a.exe/", false},
      {"a.exe\\", false},
      {"report.pdf", false},
      {"name.", false},
      {"", false},
      {"file.ex e", false},
  };
  for (const auto& [name, expected] : cases) {
    EXPECT_EQ(has_dangerous_extension(name), expected) << name;
  }
}

TEST(HasDangerousExtension, EveryTableEntry) {
  for (std::string_view ext :
       {"exe", "sh",      "bat",      "cmd",  "ps1", "php",  "js",  "mjs",    "msi",   "vbs",
        "scr", "com",     "cjs",      "jse",  "vbe", "wsf",  "wsh", "hta",    "pif",   "cpl",
        "msc", "msp",     "lnk",      "reg",  "jar", "apk",  "app", "dll",    "psm1",  "bash",
        "zsh", "command", "appimage", "deb",  "rpm", "html", "htm", "svg",    "xhtml", "mht",
        "py",  "docm",    "xlsm",     "pptm", "iso", "dmg",  "pkg", "ps1xml", "url",   "inf"}) {
    EXPECT_TRUE(has_dangerous_extension("f." + std::string(ext))) << ext;
  }
  // Near misses such as "ps", "ht" and "exe1" show matching is exact, not by prefix.
  for (std::string_view ext : {"txt", "pdf", "docx", "ps", "exe1", "ht", "pyc", "com1"}) {
    EXPECT_FALSE(has_dangerous_extension("f." + std::string(ext))) << ext;
  }
}

}  // namespace
}  // namespace korvo
