// Arbitrary line templates and messages through vorn's template expansion,
// both directly and through the log call.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "vorn/std/log_tags.hpp"
#include "vorn/std/log_template.hpp"
#include "vorn/std/logging.hpp"

namespace {

void require(bool property) {
    if (!property) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Log lines would cost more than the expansion under test.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) {
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    const auto level =
        static_cast<vorn::logging::log_level>(input.ConsumeIntegralInRange<int>(0, 10));
    const bool through_log = input.ConsumeBool();
    // A fresh record each time, so that no input depends on the ones before.
    vorn::logging::log_format format;
    format.ensureAlignment = input.ConsumeBool();
    format.printFullFileName = input.ConsumeBool();
    const std::string file = input.ConsumeRandomLengthString(32);
    const int line = input.ConsumeIntegral<int>();
    const std::string message = input.ConsumeRandomLengthString(64);
    const std::string line_template = input.ConsumeRemainingBytesAsString();

    if (through_log) {
        format.logOutputFormat = line_template;
        vorn::logging::setLogFormat(format);
        vorn::logging::log("%s", level, file.c_str(), line, message.c_str());
        return 0;
    }
    vorn::logging::setLogFormat(format);
    vorn::logging::string_parser parser(line_template);
    std::string out;
    vorn::logging::parseString(parser, out, message, level, file.c_str(), line);
    // Text without a tag opening is copied as it is.
    if (line_template.find('$') == std::string::npos) {
        require(out == line_template);
    }
    const std::string stripped = vorn::logging::stripANSI(line_template);
    require(stripped.size() <= line_template.size() && stripped.find('\x1b') == std::string::npos);
    return 0;
}
