#pragma once

#include <string>

// The upstream resolver's IPv4 address, fixed at build time.
std::string DNS_SERVER_IP();

// The replacement address text, fixed at build time.
const char* replacement_ip_text();
