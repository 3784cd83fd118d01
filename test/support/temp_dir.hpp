#pragma once

#include <filesystem>

// A fresh directory under the system's temporary directory, removed with
// everything in it when it goes out of scope.
class temp_dir {
  public:
    temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;
    ~temp_dir();

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};
