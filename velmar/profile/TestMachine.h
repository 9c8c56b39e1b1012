// A fresh machine prefix in a temporary folder for each test, made the
// current one through VELMAR_PREFIX.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace velmar::profile::testing {

class TestMachine : public ::testing::Test {
 protected:
  void SetUp() override {
    char templ[] = "/tmp/velmar-profile-test-XXXXXX";
    ASSERT_NE(::mkdtemp(templ), nullptr);
    root_ = templ;
    ::setenv("VELMAR_PREFIX", root_.c_str(), 1);
    drive_ = root_ / "drives" / "c";
  }
  void TearDown() override {
    ::unsetenv("VELMAR_PREFIX");
    std::filesystem::remove_all(root_);
  }


 public:
  static std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static void spit(const std::filesystem::path& p, std::string_view bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

 protected:
  std::filesystem::path root_;
  std::filesystem::path drive_;  // host folder of C:, once the machine exists
};

}  // namespace velmar::profile::testing
