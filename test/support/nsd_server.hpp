#pragma once

#include <string>

#include "child_process.hpp"
#include "temp_dir.hpp"

inline constexpr const char* NSD_PATH = "/usr/sbin/nsd";

// nsd, authoritative for one zone on 127.0.0.1 port 53, its configuration,
// zone file and state in a directory of its own. Serving once constructed.
class nsd_server {
  public:
    // `zone` is the zone file's text; `origin` the zone's name, e.g. "example.".
    nsd_server(const std::string& origin, const std::string& zone);

    const child_process& process() const { return nsd_; }

  private:
    temp_dir dir_;
    child_process nsd_;
};
