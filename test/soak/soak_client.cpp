// The soak's client: sends <count> datagrams to the relay on 127.0.0.1:5555,
// <window> of them in flight, judges every reply against what the fake
// upstream sent for its query, samples the relay's VmRSS, and prints a
// summary. Exits non-zero on any wrong or missing reply.
//   soak_client <count> <window> <relay pid> <limit seconds> <seed>
#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "dns_builder.hpp"
#include "soak_plan.hpp"
#include "udp_socket.hpp"

namespace {

using clock_type = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Far above the relay's deadline times the window: a reply not back by then is lost.
constexpr auto LOSS_TIMEOUT = 30s;
// Reserved: send_one skips this ID and take() ignores replies that carry it.
constexpr std::uint16_t PROBE_ID = 0;

const endpoint RELAY{"127.0.0.1", 5555};

// The value of a field of /proc/<pid>/status, empty when there is none.
std::string status_field(int pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        // Matches only at the start of the line, and the colon keeps a name from matching a longer
        // one that begins with it.
        if (line.rfind(field + ":", 0) == 0) {
            return line.substr(field.size() + 1);
        }
    }
    return {};
}

long vm_rss_kib(int pid) {
    const std::string rss = status_field(pid, "VmRSS");
    // The value looks like "  5120 kB" after its tab: stol skips the blanks and stops at the unit,
    // giving 5120. A process that is gone or a zombie has no such line and gives -1.
    return rss.empty() ? -1 : std::stol(rss);
}

// Running or sleeping; a crashed relay lingers as a zombie until reaped.
bool is_up(int pid) {
    const std::string state = status_field(pid, "State");
    // The value is a letter and a word, such as "S (sleeping)". No status file at all means that
    // the process is gone, and that counts as down too.
    return !state.empty() && state.find('Z') == std::string::npos &&
           state.find('X') == std::string::npos;
}

std::string hex(const soak::bytes& data) {
    std::string out;
    // Two digits and the final NUL fit, as an unsigned byte never prints longer than "ff".
    char two[4];
    for (unsigned char byte : data) {
        std::snprintf(two, sizeof two, "%02x", byte);
        out += two;
    }
    return out;
}

// A query still waiting for its reply. It keeps the bytes sent and the upstream's plan, both
// needed to judge the reply, and the time sent, by which it expires.
struct in_flight {
    soak::bytes query;
    soak::datagram_kind kind;
    soak::plan plan;
    clock_type::time_point sent;
};

// Replies of each verdict, by what the upstream did.
struct tally {
    long queries = 0, exact = 0, servfail = 0, lost = 0;
};

bool excuses_loss(soak::fault kind) {
    // Depends on the order of the enumerators: each fault from delay_short on excuses a missing
    // reply. A new fault must be added on the right side of it.
    return kind >= soak::fault::delay_short;
}

// Runs in one thread. Each query awaiting a reply fills the slot of its ID, and `outstanding` is
// the number of filled slots, so filling or emptying one must change that count as well.
class soak_run {
  public:
    soak_run(long datagrams, std::size_t in_flight_limit, int pid, std::uint64_t seed)
        : count(datagrams), window(in_flight_limit), relay_pid(pid), random(seed), slots(65536) {}

    // Sends probes until the relay answers one; false when it never does.
    bool wait_for_relay() const {
        // With an ID that no soak query takes.
        const soak::bytes probe = dns::query(PROBE_ID, dns::name("example.com"));
        // At most 100 tries of up to 100 ms each, so about ten seconds before giving up.
        for (int attempt = 0; attempt < 100; ++attempt) {
            socket.send_or_lose(probe, RELAY);
            // The answer is left unread in the socket. run() receives it later and take() drops it
            // by its ID.
            if (socket.wait(100ms)) {
                return true;
            }
        }
        return false;
    }

    void run(clock_type::time_point end) {
        started = clock_type::now();
        // Ends at the deadline, or once everything is sent and each query has been answered or
        // given up.
        while (clock_type::now() < end && (sent_total < count || outstanding > 0)) {
            // Both conditions are needed: a datagram that expects no reply raises sent_total but
            // not `outstanding`, so the window alone would not stop the loop at `count`.
            while (sent_total < count && outstanding < window) {
                send_one();
            }
            // The short wait lets expiry and memory sampling go on when no reply arrives. After a
            // wakeup all waiting replies are read, not just one.
            if (socket.wait(20ms)) {
                while (const auto reply = socket.try_receive()) {
                    take(reply->data);
                }
            }
            expire(clock_type::now());
            sample_rss();
        }
        finished = clock_type::now();
        // The largest time means the end of the run: whatever is still unanswered counts as lost,
        // whatever its age.
        expire(clock_type::time_point::max());
        rss_end = vm_rss_kib(relay_pid);
    }

    bool report() const {
        const double seconds = std::chrono::duration<double>(finished - started).count();
        std::printf("soak: %ld datagrams in %.1f s (%.0f a second), window %zu\n", sent_total,
                    seconds, static_cast<double>(sent_total) / seconds, window);
        for (int k = 0; k < soak::DATAGRAM_KINDS; ++k) {
            std::printf("  sent %-8s %ld\n", soak::name(static_cast<soak::datagram_kind>(k)),
                        sent[k]);
        }
        std::printf("  %-8s %-13s %9s %9s %9s %6s\n", "sent", "upstream did", "queries", "exact",
                    "SERVFAIL", "lost");
        for (int k = 0; k < soak::DATAGRAM_KINDS; ++k) {
            for (int f = 0; f < soak::FAULT_KINDS; ++f) {
                const tally& t = tallies[k][f];
                if (t.queries > 0) {
                    std::printf("  %-8s %-13s %9ld %9ld %9ld %6ld\n",
                                soak::name(static_cast<soak::datagram_kind>(k)),
                                soak::name(static_cast<soak::fault>(f)), t.queries, t.exact,
                                t.servfail, t.lost);
                }
            }
        }
        const bool alive = is_up(relay_pid);
        const long growth = rss_end - rss_start;
        // Both samples must exist. A run in which fewer than 1000 queries complete has no start
        // value and therefore does not pass. Memory that shrinks counts as flat.
        const bool flat = rss_start > 0 && rss_end > 0 && growth <= RSS_SLACK_KIB;
        std::printf(
            "  wrong replies %ld, unexpected replies %ld, lost without an upstream fault %ld\n",
            wrong, unexpected, unexcused_losses);
        std::printf("  relay VmRSS kB: start %ld, middle %ld, end %ld (%s)\n", rss_start,
                    rss_middle, rss_end, flat ? "flat" : "GROWING");
        std::printf("  relay %s\n", alive ? "still up" : "DOWN");
        // SERVFAIL replies and losses the upstream's fault excuses do not fail the run. Stopping
        // at the time limit with datagrams unsent does.
        const bool ok = alive && flat && wrong == 0 && unexpected == 0 && unexcused_losses == 0 &&
                        sent_total == count;
        std::printf("soak: %s\n", ok ? "PASS" : "FAIL");
        return ok;
    }

  private:
    static constexpr long RSS_SLACK_KIB = 1024;

    tally& tally_of(soak::datagram_kind kind, soak::fault fault) {
        return tallies[static_cast<std::size_t>(kind)][static_cast<std::size_t>(fault)];
    }

    void send_one() {
        // The counter wraps from 65535 to 0, and 0 is then skipped as the probe's ID. The search
        // ends only if some ID is free, which holds for a window of up to 65535.
        while (slots[next_id] || next_id == PROBE_ID) {
            ++next_id;
        }
        const std::uint16_t id = next_id++;
        soak::client_datagram d = soak::make_datagram(random, id);
        // Counts each datagram by kind, including those that expect no reply and so never appear
        // in the tallies.
        ++sent[static_cast<int>(d.kind)];
        ++sent_total;
        socket.send_or_lose(d.data, RELAY);
        // The relay answers nothing shorter than a header, nor a response (QR set).
        if (d.kind == soak::datagram_kind::runt || (d.data[2] & 0x80) != 0) {
            // No slot is filled, so should the relay answer such a datagram after all, the reply
            // counts as unexpected and fails the run.
            return;
        }
        // Worked out from the query's bytes alone and before they are moved into the slot; moving
        // them first would leave nothing to plan from.
        soak::plan p = soak::plan_for(d.data);
        ++tally_of(d.kind, p.kind).queries;
        slots[id] = in_flight{std::move(d.data), d.kind, std::move(p), clock_type::now()};
        ++outstanding;
    }

    void take(const soak::bytes& reply) {
        // Too short to hold an ID, so it cannot be matched to any query.
        if (reply.size() < 2) {
            ++unexpected;
            return;
        }
        // The ID comes high byte first: 0x12 0x34 is 0x1234. Each 16-bit value has a slot, so the
        // index needs no range check.
        const auto id = static_cast<std::uint16_t>(reply[0] << 8 | reply[1]);
        // Late answers to the start-up probes.
        if (id == PROBE_ID) {
            return;
        }
        std::optional<in_flight>& slot = slots[id];
        // An empty slot means a second reply to the same query, a reply after its query expired,
        // or one to a datagram that should get none.
        if (!slot) {
            ++unexpected;
            return;
        }
        // Empty when no response of the upstream's is to be taken for this query, and the judge
        // then gets nothing to compare with.
        const soak::bytes response = soak::taken(slot->query, slot->plan).value_or(soak::bytes{});
        const reply_model::judgement j = reply_model::judge(slot->query, response, reply);
        tally& t = tally_of(slot->kind, slot->plan.kind);
        switch (j.kind) {
            case reply_model::verdict::exact:
                ++t.exact;
                break;
            case reply_model::verdict::servfail:
                ++t.servfail;
                break;
            case reply_model::verdict::wrong:
                // Only the first five are printed in full, but every one is counted.
                if (++wrong <= 5) {
                    std::printf(
                        "wrong reply (%s, upstream %s): %s\n  query    %s\n  response %s\n  reply  "
                        "  %s\n",
                        soak::name(slot->kind), soak::name(slot->plan.kind), j.why.c_str(),
                        hex(slot->query).c_str(), hex(response).c_str(), hex(reply).c_str());
                }
                break;
        }
        // Last, because the tally and the printout above still read the query and the plan through
        // this reference.
        slot.reset();
        --outstanding;
        ++completed;
    }

    void expire(clock_type::time_point now) {
        // Each pass walks all 65536 slots, so it runs at most once a second, and a loss may be
        // noticed about a second after LOSS_TIMEOUT. The final call skips this limit.
        if (now != clock_type::time_point::max() && now - last_expiry < 1s) {
            return;
        }
        last_expiry = now;
        for (std::optional<in_flight>& slot : slots) {
            if (slot && (now == clock_type::time_point::max() || now - slot->sent > LOSS_TIMEOUT)) {
                ++tally_of(slot->kind, slot->plan.kind).lost;
                // Only a loss that the upstream's fault does not explain counts against the relay.
                unexcused_losses += excuses_loss(slot->plan.kind) ? 0 : 1;
                slot.reset();
                --outstanding;
                // Lost queries count as completed too, so the first memory sample does not depend
                // on replies alone.
                ++completed;
            }
        }
    }

    void sample_rss() {
        // The start is taken after 1000 completed queries, so memory the relay takes up while
        // warming up is not counted as growth. A negative value means not sampled yet and is tried
        // again on the next round.
        if (rss_start < 0 && completed >= 1000) {
            rss_start = vm_rss_kib(relay_pid);
        }
        // Printed for the reader only; the verdict compares start and end.
        if (rss_middle < 0 && sent_total >= count / 2) {
            rss_middle = vm_rss_kib(relay_pid);
        }
    }

    const long count;
    const std::size_t window;
    const int relay_pid;
    soak::rng random;
    // Port 0 lets the kernel choose, and this one socket serves the probes and the whole run.
    udp_socket socket{endpoint("127.0.0.1", 0)};
    std::vector<std::optional<in_flight>> slots;
    std::uint16_t next_id = 1;
    std::size_t outstanding = 0;
    long sent_total = 0, completed = 0, wrong = 0, unexpected = 0, unexcused_losses = 0;
    std::array<long, soak::DATAGRAM_KINDS> sent{};
    std::array<std::array<tally, soak::FAULT_KINDS>, soak::DATAGRAM_KINDS> tallies{};
    long rss_start = -1, rss_middle = -1, rss_end = -1;
    clock_type::time_point started, finished, last_expiry;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr,
                     "usage: soak_client <count> <window> <relay pid> <limit seconds> <seed>\n");
        // Wrong usage exits with 2, apart from the 1 of a failed soak.
        return 2;
    }
    soak_run run(std::stol(argv[1]), std::stoul(argv[2]), std::stoi(argv[3]), std::stoull(argv[5]));
    // Set before the relay is probed, so the time spent waiting for it comes out of the same
    // limit.
    const auto end = clock_type::now() + std::chrono::seconds{std::stol(argv[4])};
    if (!run.wait_for_relay()) {
        std::printf("soak: the relay never answered\n");
        return 1;
    }
    run.run(end);
    return run.report() ? 0 : 1;
}
