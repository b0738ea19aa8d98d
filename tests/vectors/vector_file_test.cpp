/*
 * Runs read_vector_file on real files placed in a fresh temporary directory that each test creates
 * and removes. The cases cover content returned unchanged, an empty file, a missing path, a
 * directory, special files, a size cap, and byte sequences that are not valid UTF-8. Each failure
 * is checked by its full error chain text, so the path and the exact reason both count.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "case_name.h"
#include "selftest/vectors.h"

namespace aza {
namespace {

// SetUp creates a unique directory with mkdtemp, and TearDown deletes it together with everything
// written into it.
class VectorFile : public testing::Test {
 protected:
  std::filesystem::path dir;
  void SetUp() override {
    // mkdtemp replaces the XXXXXX in place, so the template has to be a writable array and not a
    // string literal.
    char tmpl[] = "/tmp/aza_vectors_XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  // The file is written in binary mode, so no newline translation happens. The temporary ofstream
  // closes, and so flushes, at the end of its statement, before the returned path is read.
  std::string write(const std::string& name, const std::string& bytes) {
    auto path = (dir / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
};

TEST_F(VectorFile, ReadsTheWholeTextUnchanged) {
  // Multi-byte characters and a CRLF have to come back byte for byte; the reader must not
  // normalise or decode them.
  std::string text = "caf\u00e9 \u3000\r\n";
  // The loop adds 20000 × 16 = 320000 bytes, so the reader has to join many chunks correctly.
  for (int i = 0; i < 20000; ++i) text += "0123456789abcdef";  // several read chunks
  const auto path = write("ok.txt", text);
  const auto read = read_vector_file(path);
  ASSERT_TRUE(read.ok()) << read.error().chain();
  EXPECT_EQ(*read, text);
}

TEST_F(VectorFile, EmptyFileIsEmptyText) {
  const auto read = read_vector_file(write("empty.txt", ""));
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(*read, "");
}

TEST_F(VectorFile, MissingFileNamesPathAndSystemReason) {
  const std::string path = (dir / "absent.txt").string();
  const auto read = read_vector_file(path);
  ASSERT_FALSE(read.ok());
  // The expected text is the system's errno message followed by its number, here ENOENT.
  EXPECT_EQ(read.error().chain(), path + ": No such file or directory (os error 2)");
}

TEST_F(VectorFile, DirectoryIsRefused) {
  const auto read = read_vector_file(dir.string());
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().chain(), dir.string() + ": Is a directory (os error 21)");
}

TEST_F(VectorFile, AnythingButARegularFileIsRefused) {
  const std::string fifo = (dir / "fifo").string();
  // The FIFO is created in the test directory, so TearDown removes it with the rest.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // No writer ever opens the FIFO: the read must not wait for one.
  for (const std::string& path : {std::string("/dev/zero"), std::string("/dev/null"), fifo}) {
    const auto read = read_vector_file(path);
    ASSERT_FALSE(read.ok()) << path;
    EXPECT_EQ(read.error().chain(), path + ": not a regular file");
  }
}

TEST_F(VectorFile, SizeIsBoundedWellAboveTheBuiltInSet) {
  const std::string path = (dir / "big.txt").string();
  const auto sized = [&](uint64_t bytes) {
    // resize_file on an existing file extends it with zero bytes, so the size limit can be tested
    // without writing 32 MiB.
    std::filesystem::resize_file(path, bytes);  // sparse: no real write
    return read_vector_file(path);
  };
  // resize_file needs the file to exist already, so an empty one is created first.
  write("big.txt", "");
  const auto largest = sized(VECTOR_FILE_MAX_BYTES);
  ASSERT_TRUE(largest.ok()) << largest.error().chain();  // zero bytes are valid UTF-8
  EXPECT_EQ(largest->size(), VECTOR_FILE_MAX_BYTES);
  const auto over = sized(VECTOR_FILE_MAX_BYTES + 1);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().chain(), path + ": larger than 33554432 bytes, more than any vector file holds");
  // The cap has to be at least 20 × 1323008 = 26460160 bytes; the message above shows it is
  // 33554432.
  EXPECT_GE(VECTOR_FILE_MAX_BYTES, 20u * 1'323'008u) << "room for sets far larger than the built-in one";
}

struct NotUtf8 {
  const char* name;
  std::string bytes;
};

// Combines the temporary-directory fixture with one parameterised case per byte sequence.
class VectorFileNotUtf8 : public VectorFile, public testing::WithParamInterface<NotUtf8> {};

TEST_P(VectorFileNotUtf8, IsRefused) {
  const auto path = write("bad.txt", GetParam().bytes);
  const auto read = read_vector_file(path);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().chain(), path + ": stream did not contain valid UTF-8");
}

// Each case breaks UTF-8 in a different way. The lone continuation case uses the length
// constructor because its first byte is NUL, which would otherwise end a C string early.
INSTANTIATE_TEST_SUITE_P(Bytes, VectorFileNotUtf8,
                         testing::Values(NotUtf8{"byte_ff", "ab\xff"}, NotUtf8{"overlong", "\xc0\xaf"},
                                         NotUtf8{"surrogate", "\xed\xa0\x80"},
                                         NotUtf8{"past_u10ffff", "\xf4\x90\x80\x80"},
                                         NotUtf8{"truncated_at_the_end", "ok \xe2\x80"},
                                         NotUtf8{"lone_continuation_after_nul", std::string("\x00\x01\x80\x02", 4)}),
                         test::ByName());

}  // namespace
}  // namespace aza
