/*
 * Tests extract_zip and find_installer on archives built by make_zip. Each case writes package.zip
 * into a scratch folder, unpacks it into "out", and compares the resulting contents, permission
 * bits and error texts. tree() lists the whole scratch folder, so the tests can show that a
 * refused archive leaves nothing behind, either inside "out" or beside it.
 */
#include "updater/zip_extract.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "testing/scratch_dir.h"
#include "updater/updater_test_support.h"

namespace korvo::updater {
namespace {

namespace fs = std::filesystem;
using testing::make_zip;
using testing::read_file;
using testing::write_file;
using testing::ZipEntry;
using Kind = ZipEntry::Kind;

class ZipExtract : public ::testing::Test {
 protected:
  // Writes `entries` as an archive and unpacks it into the folder "out".
  Result<void, std::string> extract(const std::vector<ZipEntry>& entries) {
    return extract_bytes(make_zip(entries));
  }
  Result<void, std::string> extract_bytes(std::string_view bytes) {
    write_file(archive(), bytes);
    // create_directory does nothing when "out" already exists, which is why the looping tests call
    // remove_all first so that each case starts empty.
    fs::create_directory(out());
    return extract_zip(archive(), out());
  }
  fs::path archive() const { return dir_.path() / "package.zip"; }
  fs::path out() const { return dir_.path() / "out"; }

  // Every path under the scratch folder, relative to it, sorted.
  std::vector<std::string> tree() const {
    std::vector<std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator(dir_.path())) {
      paths.push_back(fs::relative(entry.path(), dir_.path()).string());
    }
    // Paths are made relative and sorted so that the expected lists depend neither on the scratch
    // folder's name nor on listing order.
    std::sort(paths.begin(), paths.end());
    return paths;
  }

  korvo::testing::ScratchDir dir_{"korvo-zip-test"};
};

TEST_F(ZipExtract, UnpacksFilesAndFoldersPrivately) {
  // The entries cover a folder entry, a "./" prefix, a 200000-byte file larger than the 64 KiB
  // copy buffer, and a backslash used as a separator.
  ASSERT_TRUE(extract({{"setup.exe", "MZ installer"},
                       {"docs/", "", Kind::kFolder},
                       {"docs/read me.txt", "hello"},
                       {"./deep/er/file.bin", std::string(200000, 'x')},
                       {"win\\style.txt", "backslashes separate too"}})
                  .has_value());
  EXPECT_EQ(read_file(out() / "setup.exe"), "MZ installer");
  EXPECT_EQ(read_file(out() / "docs" / "read me.txt"), "hello");
  EXPECT_EQ(read_file(out() / "deep" / "er" / "file.bin"), std::string(200000, 'x'));
  EXPECT_EQ(read_file(out() / "win" / "style.txt"), "backslashes separate too");
  struct stat info {};
  ASSERT_EQ(::stat((out() / "setup.exe").c_str(), &info), 0);
  // Masking with 0777 drops the type bits; 0600 for files and 0700 for folders come from the modes
  // that extraction passes to openat and mkdirat.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((out() / "deep").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// Nothing is written, inside or outside, when any entry would leave the folder or is a link.
TEST_F(ZipExtract, HostileEntriesRefuseTheWholeArchive) {
  // "victim" sits beside "out" as the target of the escape and link cases, and it must appear in
  // tree() unchanged with nothing added.
  fs::create_directory(dir_.path() / "victim");
  const struct {
    std::vector<ZipEntry> entries;
    const char* error;
  } kCases[] = {
      {{{"ok.txt", "x"}, {"../escape.txt", "x"}},
       "archive entry `../escape.txt` points outside the extraction folder"},
      {{{"a/../../escape.txt", "x"}},
       "archive entry `a/../../escape.txt` points outside the extraction folder"},
      {{{"..\\escape.txt", "x"}},
       "archive entry `..\\escape.txt` points outside the extraction folder"},
      {{{"/tmp/absolute.txt", "x"}},
       "archive entry `/tmp/absolute.txt` points outside the extraction folder"},
      {{{"ok.txt", "x"}, {"victim", "../victim", Kind::kLink}}, "archive entry `victim` is a link"},
      {{{"setup.exe", "/bin/sh", Kind::kLink}}, "archive entry `setup.exe` is a link"},
  };
  for (const auto& c : kCases) {
    fs::remove_all(out());
    auto extracted = extract(c.entries);
    ASSERT_FALSE(extracted.has_value()) << c.error;
    EXPECT_EQ(extracted.error(), c.error);
    EXPECT_EQ(tree(), (std::vector<std::string>{"out", "package.zip", "victim"})) << c.error;
  }
}

// `levels` components: folders named "d", then `leaf`.
std::string nested_name(std::size_t levels, std::string_view leaf) {
  std::string name;
  // The loop runs levels - 1 times, so nested_name(3, "f") is "d/d/f", which has three components.
  for (std::size_t i = 1; i < levels; ++i) name += "d/";
  return name + std::string(leaf);
}

// An entry may lie 128 levels deep, folders and its own name counted; one deeper refuses the
// archive before anything of it is written, however it is spelt.
TEST_F(ZipExtract, EntriesDeeperThanTheLimitRefuseTheWholeArchive) {
  const std::string deepest = nested_name(kMaxEntryDepth, "setup.exe");
  // nested_name(128, "x/") has 128 components and a trailing separator, which makes it the deepest
  // folder entry allowed.
  ASSERT_TRUE(extract({{deepest, "MZ"}, {nested_name(kMaxEntryDepth, "x/"), "", Kind::kFolder}})
                  .has_value());
  EXPECT_EQ(read_file(out() / deepest), "MZ");
  EXPECT_TRUE(fs::is_directory(out() / nested_name(kMaxEntryDepth, "x")));

  const std::string too_deep = nested_name(kMaxEntryDepth + 1, "setup.exe");
  // The "./" and "//" padding is dropped by components_of, so this name still counts 129 levels
  // and is refused.
  const std::string spelt_out = "./" + nested_name(kMaxEntryDepth + 1, "x") + "//";
  for (const std::string& name : {too_deep, spelt_out, nested_name(2500, "a.txt"),
                                  "a\\" + nested_name(kMaxEntryDepth, "x")}) {
    fs::remove_all(out());
    auto extracted = extract({{"setup.exe", "MZ"}, {name, "x"}});
    ASSERT_FALSE(extracted.has_value()) << name.size();
    EXPECT_EQ(extracted.error(),
              "archive entry `" + name + "` is nested more than 128 levels deep");
    // setup.exe, listed before the deep entry, is absent because refusal happens before anything
    // is written.
    EXPECT_EQ(tree(), (std::vector<std::string>{"out", "package.zip"})) << name.size();
  }
}

TEST_F(ZipExtract, BrokenArchivesFailWithTheReadersMessage) {
  auto not_zip = extract_bytes("PK\x03\x04 but nothing like an archive");
  ASSERT_FALSE(not_zip.has_value());
  // zip_open fails on these bytes, and its message comes through unchanged.
  EXPECT_EQ(not_zip.error(), "Not a zip archive");

  // An entry whose data was damaged after its checksum was written.
  std::string bytes = make_zip({{"setup.exe", std::string(64, 'a')}});
  // The archive is stored without compression, so the 64 'a' bytes appear verbatim and one of them
  // can be changed after the checksum was recorded.
  const std::size_t data = bytes.find(std::string(64, 'a'));
  ASSERT_NE(data, std::string::npos);
  bytes[data] = 'b';
  fs::remove_all(out());
  auto damaged = extract_bytes(bytes);
  ASSERT_FALSE(damaged.has_value());
  // The damage is found when the entry's data is read and checked against its stored checksum.
  EXPECT_EQ(damaged.error(), "CRC error");
}

TEST_F(ZipExtract, TheInstallerIsATopLevelExeOrMsiFile) {
  const struct {
    std::vector<ZipEntry> entries;
    std::optional<std::string> installer;
  } kCases[] = {
      {{{"readme.txt", "x"}, {"setup.exe", "MZ"}}, "setup.exe"},
      {{{"package.msi", "x"}}, "package.msi"},
      {{{"readme.txt", "x"}}, std::nullopt},
      {{{"sub/setup.exe", "MZ"}}, std::nullopt},
      {{{"setup.EXE", "MZ"}, {"setup.exe.txt", "x"}, {".exe", "x"}}, std::nullopt},
      {{{"setup.exe/", "", Kind::kFolder}, {"setup.exe/inner.txt", "x"}}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : kCases) {
    fs::remove_all(out());
    ASSERT_TRUE(extract(c.entries).has_value());
    auto found = find_installer(out());
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->has_value(), c.installer.has_value());
    if (c.installer && *found) {
      EXPECT_EQ((*found)->filename(), *c.installer);
    }
  }
}

}  // namespace
}  // namespace korvo::updater
