/*
 * Tests locks between separate opens of one file. It checks that a file committed by
 * AtomicFileWriter is locked before its name is visible and stays locked through the kept File. It
 * also checks that commitNew refuses to replace an existing file and removes its temporary file.
 */
#include "platform/file_lock.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/atomic_file.h"
#include "platform/sys_error.h"
#include "platform/testing/temp_dir.h"

namespace {

using platform::Access;
using platform::File;
using platform::LockKind;
using platform::testing::TempDir;

// Reads the whole file as text; the result is empty when the file cannot be opened.
std::string text(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(FileLock, ExclusiveAndSharedBetweenOpens) {
  TempDir dir;
  const std::string path = dir.file("f");
  std::ofstream(path) << "x";
  File a, b, c;
  ASSERT_TRUE(platform::openLocked(a, path.c_str(), Access::Read, LockKind::Shared));
  ASSERT_TRUE(platform::openLocked(b, path.c_str(), Access::Read, LockKind::Shared));
  // The two shared holders block an exclusive lock; openLocked leaves c closed when it fails.
  EXPECT_FALSE(platform::openLocked(c, path.c_str(), Access::ReadWrite, LockKind::Exclusive));
  EXPECT_EQ(platform::lastError(), EWOULDBLOCK);
  EXPECT_FALSE(c.isOpen());
  a.close();
  b.close();
  ASSERT_TRUE(platform::openLocked(c, path.c_str(), Access::ReadWrite, LockKind::Exclusive));
  // c's exclusive lock now blocks even a shared reader.
  EXPECT_FALSE(platform::openLocked(a, path.c_str(), Access::Read, LockKind::Shared));
  EXPECT_FALSE(platform::openLocked(a, dir.file("missing").c_str(), Access::Read, LockKind::Shared));
  EXPECT_EQ(platform::lastError(), ENOENT);
  EXPECT_FALSE(std::filesystem::exists(dir.file("missing")));
}

TEST(FileLock, ReplacementIsLockedBeforeItTakesTheName) {
  TempDir dir;
  const std::string path = dir.file("f");
  std::ofstream(path) << "old";
  File held;
  // held locks the old file, yet locking the temporary file still succeeds because it is a
  // different file.
  ASSERT_TRUE(platform::openLocked(held, path.c_str(), Access::Read, LockKind::Exclusive));
  platform::AtomicFileWriter w;
  ASSERT_TRUE(w.open(path.c_str()));
  ASSERT_TRUE(w.lock(LockKind::Exclusive));
  ASSERT_TRUE(w.write("new", 3));
  File fresh;
  ASSERT_TRUE(w.commit(fresh));
  EXPECT_TRUE(fresh.isOpen());
  EXPECT_EQ(text(path), "new");
  held.close();  // the old file's lock goes; the new file's stays
  File other;
  // The name now points to the new file, which is still locked through fresh, so even a shared
  // open fails.
  EXPECT_FALSE(platform::openLocked(other, path.c_str(), Access::Read, LockKind::Shared));
  fresh.close();
  EXPECT_TRUE(platform::openLocked(other, path.c_str(), Access::Read, LockKind::Shared));
}

TEST(FileLock, CommitNewNeverReplaces) {
  TempDir dir;
  const std::string path = dir.file("f");
  platform::AtomicFileWriter w;
  File kept;
  ASSERT_TRUE(w.open(path.c_str()));
  ASSERT_TRUE(w.write("first", 5));
  // No file had the name yet, so commitNew succeeds.
  ASSERT_TRUE(w.commitNew(kept));
  EXPECT_EQ(text(path), "first");
  // The same writer can be opened again, because the first commit left it without a temporary
  // file.
  ASSERT_TRUE(w.open(path.c_str()));
  ASSERT_TRUE(w.write("second", 6));
  EXPECT_FALSE(w.commitNew(kept));
  EXPECT_EQ(platform::lastError(), EEXIST);
  EXPECT_EQ(text(path), "first");
  int files = 0;
  for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, 1);  // no temporary file left
}

}  // namespace
