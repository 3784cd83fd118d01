#pragma once

#include <string>

// Standard output redirected into a memory file, so that what the log call
// wrote for one input can be read back and thrown away.
class log_capture {
  public:
    log_capture();
    ~log_capture();
    log_capture(const log_capture&) = delete;
    log_capture& operator=(const log_capture&) = delete;

    // Everything written since the last take, which empties the file.
    std::string take() const;

  private:
    int saved_stdout;
};

// Every line of `text`, logged with the line template "<${{STR}}>\n", is one
// framed message of printable ASCII: a name from the wire can neither write a
// terminal escape nor start a line of its own.
bool lines_are_clean(const std::string& text);
