#include "settings.hpp"

#include "filter.hpp"
#include "settings_values.inc"

std::string DNS_SERVER_IP() {
    return TAVRIN_SETTING_UPSTREAM;
}

const char* replacement_ip_text() {
    return TAVRIN_SETTING_REPLACEMENT;
}

const std::unordered_set<std::string> DISALLOWED_DOMAINS{TAVRIN_SETTING_DOMAINS};
