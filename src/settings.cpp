/*
 * Turns the TAVRIN_SETTING_ macros into the typed constants and functions through which the
 * program reads its settings.
 */
#include "settings.hpp"

#include "settings_values.inc"

std::string LISTEN_ADDRESS() {
    return TAVRIN_SETTING_LISTEN_ADDRESS;
}

const unsigned short LISTEN_PORT = TAVRIN_SETTING_LISTEN_PORT;

const bool SERVE_TCP = TAVRIN_SETTING_TCP;

std::string DNS_SERVER_IP() {
    return TAVRIN_SETTING_UPSTREAM;
}

IPAddress REPLACEMENT_IP() {
    return IPAddress(TAVRIN_SETTING_REPLACEMENT);
}

std::string REPLACEMENT_IPV6_TEXT() {
    return TAVRIN_SETTING_REPLACEMENT_IPV6;
}

const std::unordered_set<std::string> DISALLOWED_DOMAINS{TAVRIN_SETTING_DOMAINS};

// Built on the first call and shared afterwards, so an exception from an unusable entry reaches
// that caller.
const client_filter& ALLOWED_CLIENTS() {
    static const client_filter allowed({TAVRIN_SETTING_ALLOWED_CLIENTS});
    return allowed;
}
