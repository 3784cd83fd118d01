// What the loop's wait costs with many connections open: poll over n
// descriptors against epoll_wait on the same n, one of them ready (a
// datagram waiting, as between two queries), the rest idle, as held TCP
// connections are. socketpair, so nothing touches a network.
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "bench_runner.hpp"
#include "epoll_set.hpp"
#include "tavrin_dns/system_call.hpp"
#include "tavrin_dns/unique_fd.hpp"

namespace {

// n socket pairs; the first end of each is waited for, the first one readable.
struct descriptors {
    explicit descriptors(int n) {
        for (int i = 0; i < n; ++i) {
            int pair[2];
            checked(::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, pair), "socketpair");
            waited.emplace_back(pair[0]);
            peers.emplace_back(pair[1]);
        }
        const char byte = 1;
        checked(static_cast<int>(::send(peers.front().get(), &byte, 1, 0)), "send");
    }

    std::vector<unique_fd> waited;
    std::vector<unique_fd> peers;
};

void BM_poll(benchmark::State& state) {
    const descriptors d(static_cast<int>(state.range(0)));
    std::vector<pollfd> fds;
    for (const unique_fd& fd : d.waited) {
        fds.push_back({fd.get(), POLLIN, 0});
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(::poll(fds.data(), fds.size(), -1));
    }
}
BENCHMARK(BM_poll)->Arg(2)->Arg(12)->Arg(76)->Arg(131);

void BM_epoll_wait(benchmark::State& state) {
    const descriptors d(static_cast<int>(state.range(0)));
    epoll_set waits;
    for (const unique_fd& fd : d.waited) {
        waits.add(fd.get(), EPOLLIN, static_cast<std::uint64_t>(fd.get()));
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(waits.wait(-1).size());
    }
}
BENCHMARK(BM_epoll_wait)->Arg(2)->Arg(12)->Arg(76)->Arg(131);

}  // namespace

int main(int argc, char** argv) {
    bench_runner runner(argc, argv);
    for (const auto& [name, ns] : runner.run()) {
        std::fprintf(runner.report(), "%s: %.0f ns per wait\n", name.c_str(), ns);
    }
}
