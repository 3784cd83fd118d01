/*
 * Builds the relay from the build's settings, runs it until it is told to stop and logs what it
 * did. The policy objects are made first, then the sockets, and the query loop last, so a bad
 * setting throws while no port is held. The objects live as locals of one function and are handed
 * on by reference or pointer, so their order of declaration is also their order of safety: what is
 * used is declared before its user and destroyed after it.
 */
#include "service.hpp"

#include <asio/ip/tcp.hpp>
#include <asio/ip/udp.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>

#include "address_rewrite.hpp"
#include "allowed_clients.hpp"
#include "answer_cache.hpp"
#include "bind_hint.hpp"
#include "cname_inspection.hpp"
#include "descriptors.hpp"
#include "endpoint_text.hpp"
#include "epoll_set.hpp"
#include "log_output.hpp"
#include "name_matcher.hpp"
#include "passed_sockets.hpp"
#include "query_loop.hpp"
#include "relay.hpp"
#include "service_notify.hpp"
#include "settings.hpp"
#include "start_up.hpp"
#include "stop_signals.hpp"
#include "tcp_clients.hpp"
#include "udp_listener.hpp"
#include "upstream.hpp"
#include "vorn/std/logging.hpp"

namespace {

// The matcher over the built-in image, whose header is checked: throws
// std::runtime_error when the image is unusable.
name_matcher built_in_matcher() {
    const name_matcher matcher(BLOCK_IMAGE());
    const auto rule = STRICT_MATCHING ? match_image::rule::label : match_image::rule::substring;
    // An image built for the other rule could still load, but lookups would then disagree with the
    // rule the start line announces, so a mismatch ends the start.
    if (matcher.rule() != rule) {
        throw std::runtime_error("The block image is unusable: its matching rule is not this relay's");
    }
    return matcher;
}

replacement built_in_replacement() {
    const std::string ipv6 = REPLACEMENT_IPV6_TEXT();
    // An empty IPv6 text becomes nullopt, not an address, so it is never parsed; any other text
    // is.
    return {REPLACEMENT_IP(), ipv6.empty() ? std::nullopt : std::optional(IPv6Address(ipv6))};
}

// The log's %llu needs exactly unsigned long long, while std::uint64_t is unsigned long on 64-bit
// Linux.
unsigned long long count(std::uint64_t n) {
    return static_cast<unsigned long long>(n);
}

// A dry run when neither BLOCK_ADS nor REDIRECT_ADS is on.
filter_mode built_in_filter_mode() {
    return BLOCK_ADS || REDIRECT_ADS ? filter_mode::rewrite : filter_mode::dry_run;
}

// The sockets clients ask: those the service manager bound for the relay
// (tavrin_dns.socket), or bound on `address` here, TCP first, so that once
// the UDP port is bound both serve.
struct listeners {
    listeners(const asio::ip::address& address, epoll_set& waits, std::size_t most_connections) {
        // Outside the try, so that a refusal of the passed sockets keeps its own message instead
        // of being reworded as a failed bind.
        std::optional<passed_sockets> passed = take_passed_sockets(LISTEN_PORT, SERVE_TCP);
        try {
            if (SERVE_TCP) {
                tcp.emplace(passed ? tcp_listener(std::move(passed->tcp))
                                   : tcp_listener(asio::ip::tcp::endpoint(address, LISTEN_PORT)),
                            waits, query_loop::TCP, most_connections);
            }
            passed ? udp.emplace(std::move(passed->udp))
                   : udp.emplace(asio::ip::udp::endpoint(address, LISTEN_PORT));
        } catch (const std::system_error& e) {
            // TCP is set up first, so an empty `tcp` while TCP is served means TCP failed; if it
            // is filled, or TCP is off, the failure was UDP's.
            throw bind_failure(e, address, LISTEN_PORT,
                               SERVE_TCP && !tcp ? transport::tcp : transport::udp);
        }
    }

    std::optional<tcp_clients> tcp;
    std::optional<udp_listener> udp;
};

}  // namespace

void serve() {
    // Every setting is read and checked here, before the first datagram.
    const name_matcher matcher = built_in_matcher();
    const replacement with = built_in_replacement();
    const allowed_clients clients(ALLOWED_CLIENTS());
    // Throws on text that is no address, before a socket is opened.
    const asio::ip::address upstream = asio::ip::make_address(DNS_SERVER_IP());
    std::optional<local_policy> local;
    // Left empty unless names are blocked; the rewriting of answers handed to the relay below
    // covers the other modes.
    if (BLOCK_ADS) {
        local.emplace(local_policy{REDIRECT_ADS, BLOCKED_TTL, with, matcher});
    }
    std::optional<cname_inspection> cnames;
    if (BLOCK_CNAMES) {
        cnames.emplace(matcher);
    }

    // Declared before the relay, which gets a bare pointer to it, or null when the cache is off;
    // it must outlive the relay.
    std::optional<answer_cache> cache;
    if (CACHE_ENTRIES != 0) {
        cache.emplace(CACHE_ENTRIES, CACHE_MAX_TTL, CACHE_SERVE_STALE);
    }

    log_output console;
    relay queries(relay_parts{upstream, clients,
                              address_rewrite(matcher, with, built_in_filter_mode()), local,
                              cache ? &*cache : nullptr, cnames});
    const asio::ip::address address = listening_address(LISTEN_ADDRESS());
    std::optional<std::string> lowered;
    // The limits that come back, not the built-in ones, size the TCP side and the loop. Without
    // TCP no connections are asked for.
    const open_limits limits = fit_to_descriptors(
        {MAX_IN_FLIGHT, SERVE_TCP ? tcp_clients::MOST_OPEN : 0}, lowered);
    epoll_set waits;
    // Before the loop is made, since the loop expects the TCP descriptors to be in `waits` already
    // and adds the UDP one itself.
    listeners bound(address, waits, limits.connections);
    const stop_signals stop;
    VORN_LOG(INFO, "Serving %s over %s; upstream %s port %d; %d disallowed entries, %s rule: %s%s",
             describe_endpoint(bound.udp->local()).c_str(),
             bound.tcp ? "UDP and TCP" : "UDP", DNS_SERVER_IP().c_str(),
             static_cast<int>(UPSTREAM_PORT), static_cast<int>(matcher.entries()),
             STRICT_MATCHING ? "label" : "substring", treatment(BLOCK_ADS, REDIRECT_ADS),
             BLOCK_CNAMES ? "; CNAME and DNAME records inspected" : "");
    if (lowered) {
        VORN_LOG(WARN, "%s", lowered->c_str());
    }
    // Only once the sockets are bound: from here queries queue in the kernel, even before the loop
    // first waits.
    notify_ready();

    // The loop is a temporary, gone at the end of this statement, so its exchanges end while the
    // relay, the sockets and `waits` still exist. The counts are read after it, so they include
    // the queries answered at the stop.
    const std::size_t in_flight =
        query_loop(waits, stop, console, *bound.udp, bound.tcp ? &*bound.tcp : nullptr, queries,
                   limits.in_flight)
            .run();
    notify_stopping();
    const message_counts& udp = queries.counts(transport::udp);
    const message_counts& tcp = queries.counts(transport::tcp);
    VORN_LOG(INFO,
             "Stopping on %s; over UDP: %llu received, %llu forwarded, %llu answered locally, %llu "
             "rewritten, %llu answered SERVFAIL, %llu dropped; over TCP: %llu received, %llu "
             "forwarded, %llu answered locally, %llu rewritten, %llu answered SERVFAIL, %llu "
             "dropped, %llu connections refused; %llu queries in flight answered SERVFAIL at the "
             "stop; %llu log lines lost",
             stop_signals::signal_name(), count(udp.received), count(udp.forwarded),
             count(udp.answered_locally), count(udp.rewritten), count(udp.servfail),
             count(udp.dropped), count(tcp.received), count(tcp.forwarded),
             count(tcp.answered_locally), count(tcp.rewritten), count(tcp.servfail),
             count(tcp.dropped), count(tcp.refused_connections), count(in_flight),
             count(console.lost()));
    // Stale answers are counted apart from `from_cache`, hence the sums: 5 fresh and 2 stale over
    // UDP print as 7 answered, and the 2 count again among the stale.
    if (cache) {
        VORN_LOG(INFO,
                 "The cache answered %llu queries over UDP and %llu over TCP, %llu of them stale; "
                 "%llu hits, %llu misses, %llu answers kept",
                 count(udp.from_cache + udp.stale), count(tcp.from_cache + tcp.stale),
                 count(udp.stale + tcp.stale), count(cache->hits()), count(cache->misses()),
                 count(cache->size()));
    }
    // Last, after the final log line, so that nothing is logged behind it.
    console.finish();
}
