#include "settings.hpp"

#include "settings_values.inc"

const unsigned short LISTEN_PORT = 5555;

std::string DNS_SERVER_IP() {
    return TAVRIN_SETTING_UPSTREAM;
}

IPAddress REPLACEMENT_IP() {
    return IPAddress(TAVRIN_SETTING_REPLACEMENT);
}

std::string REPLACEMENT_IPV6_TEXT() {
    return "";
}

const std::unordered_set<std::string> DISALLOWED_DOMAINS{TAVRIN_SETTING_DOMAINS};
