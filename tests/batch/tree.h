// Folder trees for the batch tests, built in a private temporary folder.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "support/command_harness.h"

namespace batch_test {

namespace fs = std::filesystem;

class Tree {
 public:
  // Entries relative to the root: a trailing "/" makes a folder, anything else a small file.
  explicit Tree(std::initializer_list<std::string_view> entries = {}) {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    base_ = fs::temp_directory_path() /
            (std::string("batch-") + test->test_suite_name() + "-" + test->name() + "-" + std::to_string(::getpid()));
    fs::remove_all(base_);
    fs::create_directories(root());
    add(entries);
  }
  ~Tree() {
    std::error_code ec;
    fs::remove_all(base_, ec);
  }
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;

  void add(std::initializer_list<std::string_view> entries) {
    for (std::string_view e : entries) {
      const fs::path p = root() / std::string(e);
      if (e.ends_with('/')) {
        fs::create_directories(p);
      } else {
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << "img";
      }
    }
  }

  // The folder beside the root, where nothing may appear.
  fs::path base() const { return base_; }
  fs::path root() const { return base_ / "root"; }
  std::string root_text() const { return root().string(); }
  std::string path(std::string_view relative) const { return (root() / std::string(relative)).string(); }

 private:
  fs::path base_;
};

using test_support::read_file;

}  // namespace batch_test
